"""Exports for the user's accountant."""
