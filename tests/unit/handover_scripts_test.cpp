/*
 * Pins the exact scripts for handing the window over to the backend and for showing a start error.
 * It also pins the two escaping helpers: prepare_panel_message escapes HTML and turns newlines
 * into spaces, and js_string_literal builds a single-quoted JavaScript string.
 */
#include <gtest/gtest.h>

#include "backend/handover_scripts.h"

namespace zv {
namespace {

TEST(HandoverScripts, HandoverSetsGlobalsAndMovesToTheBackend) {
  EXPECT_EQ(handover_script("http://127.0.0.1:40123"),
            "window.__ZV_BACKEND_URL = 'http://127.0.0.1:40123'; window.__ZV_IS_DESKTOP = true; "
            "window.location.href = 'http://127.0.0.1:40123/';");
}

TEST(HandoverScripts, PanelMessageIsShownLiterally) {
  EXPECT_EQ(prepare_panel_message("a<b>&c\nd"), "a&lt;b&gt;&amp;c d");
  // Apostrophes and backslashes pass through the panel escaping untouched.
  EXPECT_EQ(prepare_panel_message("it's C:\\tmp"), "it's C:\\tmp");
}

TEST(HandoverScripts, ErrorPanelKeepsApostrophesAndBackslashes) {
  // The apostrophe and backslashes are escaped when the message is embedded, so the "'; alert(1);
  // //" part stays inside the string literal.
  const std::string script = error_panel_script("can't open C:\\x\\'; alert(1); //");
  EXPECT_EQ(script,
            "document.body.innerHTML = '<div style=\"padding:2em;font-family:sans-serif;"
            "background:#0f1419;color:#f87171;height:100vh\"><h1>Backend konnte nicht gestartet "
            "werden</h1><pre style=\"background:#1a2028;padding:1em;border-radius:.5em\">can\\'t "
            "open C:\\\\x\\\\\\'; alert(1); //</pre></div>';");
}

TEST(HandoverScripts, StringLiteralEscapesEverythingThatEndsIt) {
  EXPECT_EQ(js_string_literal("a'b\\c\nd\re\x01"), "'a\\'b\\\\c\\nd\\re\\x01'");
  EXPECT_EQ(js_string_literal("\xE2\x80\xA8|\xE2\x80\xA9|\xE2\x80\x94"),
            "'\\u2028|\\u2029|\xE2\x80\x94'");
}

}  // namespace
}  // namespace zv
