-- Money is stored as integer cents, dates as ISO text (YYYY-MM-DD), times as ISO text in UTC.

-- The one PIN. The key derived from it never lands here, only a check value sealed with it.
CREATE TABLE auth (
    id              INTEGER PRIMARY KEY CHECK (id = 1),
    kdf_salt        BLOB    NOT NULL,
    kdf_time_cost   INTEGER NOT NULL,
    kdf_memory_kib  INTEGER NOT NULL,
    kdf_parallelism INTEGER NOT NULL,
    key_check       BLOB    NOT NULL,
    failed_attempts INTEGER NOT NULL DEFAULT 0,
    locked_until    REAL    NOT NULL DEFAULT 0,
    created_at      TEXT    NOT NULL,
    pin_changed_at  TEXT    NOT NULL
);

-- At most one key sealed with a resume token; deleted on use, logout and expiry.
CREATE TABLE resume_token (
    id         INTEGER PRIMARY KEY CHECK (id = 1),
    sealed_key BLOB NOT NULL,
    created_at REAL NOT NULL
);

CREATE TABLE banks (
    id                    INTEGER PRIMARY KEY,
    name                  TEXT    NOT NULL,
    kind                  TEXT    NOT NULL CHECK (kind IN ('fints', 'paypal')),
    blz                   TEXT,
    fints_url             TEXT,
    tan_method            TEXT,
    login                 TEXT    NOT NULL,
    password_sealed       BLOB    NOT NULL,
    has_sca               INTEGER NOT NULL DEFAULT 0 CHECK (has_sca IN (0, 1)),
    sca_confirmed_at      TEXT,
    sync_interval_minutes INTEGER CHECK (sync_interval_minutes IS NULL OR sync_interval_minutes >= 0),
    sort_order            INTEGER NOT NULL,
    created_at            TEXT    NOT NULL
);

-- One row per synchronisation. 'running' rows found at start were cut off by a kill.
CREATE TABLE sync_runs (
    id               INTEGER PRIMARY KEY,
    bank_id          INTEGER NOT NULL REFERENCES banks (id) ON DELETE CASCADE,
    started_at       TEXT    NOT NULL,
    finished_at      TEXT,
    status           TEXT    NOT NULL CHECK (status IN ('running', 'done', 'error')),
    message          TEXT,
    new_transactions INTEGER
);
CREATE INDEX ix_sync_runs_bank ON sync_runs (bank_id, id);

-- remote_key is the bank-side identity (IBAN or provider id): an account that lost its
-- access keeps its bookings and is found again by a new access that reaches it.
CREATE TABLE accounts (
    id               INTEGER PRIMARY KEY,
    bank_id          INTEGER REFERENCES banks (id) ON DELETE SET NULL,
    remote_key       TEXT    NOT NULL UNIQUE,
    label            TEXT    NOT NULL,
    iban             TEXT,
    bic              TEXT,
    owner_name       TEXT,
    kind             TEXT    NOT NULL DEFAULT 'giro',
    currency         TEXT    NOT NULL DEFAULT 'EUR',
    balance_cents    INTEGER NOT NULL DEFAULT 0,
    balance_date     TEXT,
    include_in_total INTEGER NOT NULL DEFAULT 1 CHECK (include_in_total IN (0, 1)),
    scope            TEXT    NOT NULL CHECK (scope IN ('business', 'private')),
    sort_order       INTEGER NOT NULL DEFAULT 0,
    ledger_account   TEXT,
    created_at       TEXT    NOT NULL
);
CREATE INDEX ix_accounts_bank ON accounts (bank_id, sort_order);

-- ledger_account: account number of the chart of accounts for the accounting export.
CREATE TABLE categories (
    id             INTEGER PRIMARY KEY,
    name           TEXT    NOT NULL CHECK (name <> ''),
    direction      TEXT    NOT NULL CHECK (direction IN ('in', 'out', 'both')),
    scope          TEXT    NOT NULL CHECK (scope IN ('business', 'private', 'both')),
    color          TEXT,
    parent_id      INTEGER REFERENCES categories (id) ON DELETE SET NULL,
    ledger_account TEXT,
    created_at     TEXT    NOT NULL
);

-- import_key is the booking's stable identity within its account: a repeated or cut-off
-- synchronisation can offer the same booking again, the UNIQUE constraint keeps it once.
-- The *_fold columns hold case-folded copies for case-insensitive substring search.
CREATE TABLE transactions (
    id                INTEGER PRIMARY KEY,
    account_id        INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
    import_key        TEXT    NOT NULL,
    booking_date      TEXT    NOT NULL,
    value_date        TEXT,
    amount_cents      INTEGER NOT NULL,
    currency          TEXT    NOT NULL DEFAULT 'EUR',
    counterparty      TEXT,
    counterparty_iban TEXT,
    purpose           TEXT,
    booking_text      TEXT,
    category_id       INTEGER REFERENCES categories (id) ON DELETE SET NULL,
    reviewed          INTEGER NOT NULL DEFAULT 0 CHECK (reviewed IN (0, 1)),
    related_tx_id     INTEGER REFERENCES transactions (id) ON DELETE SET NULL,
    counterparty_fold TEXT    NOT NULL DEFAULT '',
    purpose_fold      TEXT    NOT NULL DEFAULT '',
    iban_fold         TEXT    NOT NULL DEFAULT '',
    sync_run_id       INTEGER REFERENCES sync_runs (id) ON DELETE SET NULL,
    imported_at       TEXT    NOT NULL,
    UNIQUE (account_id, import_key)
);
-- The list index holds the columns the booking list filters on, so a search through all
-- bookings reads only this index and touches a table row just for each hit. It leaves out
-- what categorising changes, which keeps applying a rule to many bookings cheap.
CREATE INDEX ix_transactions_list
    ON transactions (booking_date, id, account_id, counterparty_fold, purpose_fold);
CREATE INDEX ix_transactions_account_date ON transactions (account_id, booking_date, import_key);
CREATE INDEX ix_transactions_unreviewed ON transactions (booking_date, id) WHERE reviewed = 0;
CREATE INDEX ix_transactions_related ON transactions (related_tx_id) WHERE related_tx_id IS NOT NULL;

-- A rule whose category was deleted keeps its pattern and does nothing until it gets a new one.
CREATE TABLE rules (
    id          INTEGER PRIMARY KEY,
    pattern     TEXT    NOT NULL CHECK (pattern <> ''),
    field       TEXT    NOT NULL CHECK (field IN ('counterparty', 'purpose', 'iban')),
    category_id INTEGER REFERENCES categories (id) ON DELETE SET NULL,
    priority    INTEGER NOT NULL DEFAULT 100,
    created_at  TEXT    NOT NULL
);
CREATE INDEX ix_rules_priority ON rules (priority, id);

CREATE TABLE statements (
    id                    INTEGER PRIMARY KEY,
    account_id            INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
    year                  INTEGER NOT NULL,
    number                INTEGER NOT NULL,
    period_start          TEXT    NOT NULL,
    period_end            TEXT    NOT NULL,
    closing_balance_cents INTEGER,
    media_type            TEXT,
    document              BLOB,
    fetched_at            TEXT    NOT NULL,
    UNIQUE (account_id, year, number)
);

-- Finance plan. counterparty_fold ties a payment to its bookings (fixed costs, detection).
CREATE TABLE recurring_payments (
    id                INTEGER PRIMARY KEY,
    label             TEXT    NOT NULL CHECK (label <> ''),
    amount_cents      INTEGER NOT NULL,
    next_due          TEXT    NOT NULL,
    interval_days     INTEGER NOT NULL CHECK (interval_days > 0),
    category_id       INTEGER REFERENCES categories (id) ON DELETE SET NULL,
    account_id        INTEGER REFERENCES accounts (id) ON DELETE SET NULL,
    counterparty_fold TEXT,
    created_at        TEXT    NOT NULL
);
CREATE INDEX ix_recurring_due ON recurring_payments (next_due);

-- Outgoing transfers. submitted_at is written and committed before the order leaves for the
-- bank, so a restart can tell an order that may have reached the bank and never resends it.
CREATE TABLE transfers (
    id             INTEGER PRIMARY KEY,
    account_id     INTEGER NOT NULL REFERENCES accounts (id),
    recipient_iban TEXT    NOT NULL,
    recipient_name TEXT    NOT NULL,
    amount_cents   INTEGER NOT NULL CHECK (amount_cents > 0),
    purpose        TEXT    NOT NULL DEFAULT '',
    status         TEXT    NOT NULL CHECK (status IN ('initiated', 'connecting', 'tan_requested',
                                   'tan_polling', 'completed', 'failed', 'cancelled')),
    tan_challenge  TEXT,
    message        TEXT,
    submitted_at   TEXT,
    transaction_id INTEGER REFERENCES transactions (id) ON DELETE SET NULL,
    created_at     TEXT    NOT NULL,
    updated_at     TEXT    NOT NULL
);

CREATE TABLE transfer_protocol (
    id          INTEGER PRIMARY KEY,
    transfer_id INTEGER NOT NULL REFERENCES transfers (id) ON DELETE CASCADE,
    ts          TEXT    NOT NULL,
    step        TEXT    NOT NULL,
    detail      TEXT    NOT NULL
);
CREATE INDEX ix_transfer_protocol ON transfer_protocol (transfer_id, id);
