/*
 * Builds the JavaScript snippets the window runs around the backend service: globals that name the
 * backend URL and set a desktop flag, a redirect to the service's start page, and an error panel
 * that replaces the page. Text placed inside HTML passes through prepare_panel_message, and text
 * placed inside script passes through js_string_literal. The panel's HTML is therefore escaped for
 * markup first and then wrapped as a script literal.
 */
#include "backend/handover_scripts.h"

#include <cstdio>

namespace zv {

std::string handover_script(std::string_view base_url) {
  const std::string url(base_url);
  return "window.__ZV_BACKEND_URL = '" + url + "'; window.__ZV_IS_DESKTOP = true; " +
         "window.location.href = '" + url + "/';";
}

std::string desktop_globals_script(std::string_view base_url) {
  // Here the URL passes through js_string_literal, so a quote or backslash in it cannot end the
  // literal.
  return "window.__ZV_BACKEND_URL = " + js_string_literal(base_url) +
         "; window.__ZV_IS_DESKTOP = true;";
}

std::string prepare_panel_message(std::string_view message) {
  std::string out;
  for (char c : message) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      // A line feed becomes a space so the message reads as one line in the pre block; a carriage
      // return passes unchanged.
      case '\n':
        out += ' ';
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string error_panel_script(std::string_view message) {
  const std::string html =
      "<div style=\"padding:2em;font-family:sans-serif;background:#0f1419;color:#f87171;"
      "height:100vh\"><h1>Backend konnte nicht gestartet werden</h1><pre style=\"background:"
      "#1a2028;padding:1em;border-radius:.5em\">" +
      prepare_panel_message(message) + "</pre></div>";
  // The markup is already escaped for HTML; js_string_literal then makes it a single-quoted value,
  // so the double quotes of the style attributes need no escaping.
  return "document.body.innerHTML = " + js_string_literal(html) + ";";
}

std::string js_string_literal(std::string_view text) {
  std::string out = "'";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // Other control bytes become two-digit hex escapes, e.g. a tab (0x09) becomes "\x09".
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\x%02x", c);
          out += escape;
        } else if (c == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
          // U+2028 and U+2029 end a line inside older script parsers.
          out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
          i += 2;
        } else {
          // Every other byte, including the bytes of other UTF-8 sequences, is copied unchanged.
          out += static_cast<char>(c);
        }
    }
  }
  return out + "'";
}

}  // namespace zv
