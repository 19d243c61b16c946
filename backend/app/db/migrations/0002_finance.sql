-- The end-to-end reference travels with a transfer to the bank; it names the order in the
-- protocol and lets the bank refuse a second order with the same reference.
ALTER TABLE transfers ADD COLUMN end_to_end_id TEXT;
CREATE UNIQUE INDEX ux_transfers_end_to_end ON transfers (end_to_end_id)
    WHERE end_to_end_id IS NOT NULL;
CREATE INDEX ix_transfers_status ON transfers (status);

-- The simulated bank's own books (ZV_DEMO_BANK only): the transfer orders it received.
-- Executed ones appear in its later bookings and balances; a second order with the same
-- reference is refused, as a real bank's duplicate check would.
CREATE TABLE demo_bank_orders (
    reference      TEXT    PRIMARY KEY,
    remote_key     TEXT    NOT NULL,
    amount_cents   INTEGER NOT NULL CHECK (amount_cents > 0),
    recipient_name TEXT    NOT NULL,
    recipient_iban TEXT    NOT NULL,
    purpose        TEXT    NOT NULL,
    state          TEXT    NOT NULL CHECK (state IN ('pending', 'executed', 'dropped')),
    received_at    REAL    NOT NULL,
    booking_date   TEXT
);
CREATE INDEX ix_demo_bank_orders_account ON demo_bank_orders (remote_key, state);

-- Reports read date, account, amount, transfer link and category of many bookings; holding
-- them in one index spares a table lookup per booking (about ten times faster over a year).
-- The price: a rule that recategorises most bookings at once takes about twice as long.
CREATE INDEX ix_transactions_report
    ON transactions (booking_date, account_id, amount_cents, related_tx_id, category_id);
