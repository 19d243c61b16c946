"""Zelvar's local service: the JSON API under /api and the web interface from static/."""
