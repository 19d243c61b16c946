"""PIN, login sessions and the encryption of bank passwords."""
