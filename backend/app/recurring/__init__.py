"""The finance plan: recurring payments, their due dates and their detection in bookings."""
