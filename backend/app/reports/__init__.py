"""Reports over the stored bookings: cash flow, months, categories, balance history."""
