"""The user's bank accounts as fetched by the synchronisation."""
