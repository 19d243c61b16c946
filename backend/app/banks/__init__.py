"""Bank accesses: the logins with which the service reaches a bank."""
