"""Connections to banks, behind one interface."""
