"""Synchronisation of bank accesses: background jobs and the import of what they fetch."""
