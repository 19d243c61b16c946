"""Protection of the loopback service against other sites in the user's browser."""
