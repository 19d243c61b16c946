"""Categories of bookings."""
