-- The addresses that asked for no more reminders (the unsubscribe link,
-- a mail program's one-click request, or the office). For a database made
-- before the service kept them; db/schema.sql has it for a new one.
-- Safe to run twice.
CREATE TABLE IF NOT EXISTS reminder_opt_outs (
  address VARCHAR(254) NOT NULL,
  opted_out_at DATETIME NOT NULL,
  source ENUM('link', 'one-click', 'office') NOT NULL,
  PRIMARY KEY (address)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
