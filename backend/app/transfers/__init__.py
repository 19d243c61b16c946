"""Outgoing SEPA credit transfers: checks, the background job and its protocol."""
