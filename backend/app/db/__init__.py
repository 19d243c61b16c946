"""The SQLite database in the data directory."""
