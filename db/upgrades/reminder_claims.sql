-- Which replica is sending which reminder right now: the claim a replica
-- commits before it sends, so that on any topology (one server, a primary
-- with replicas, a multi-primary cluster) each reminder goes out once. For a
-- database made before the service kept them; db/schema.sql has it for a
-- new one. Safe to run twice.
CREATE TABLE IF NOT EXISTS reminder_claims (
  quote_id INT NOT NULL,
  reminder_type INT NOT NULL,
  claimed_by VARCHAR(255) NOT NULL,
  claimed_at DATETIME(6) NOT NULL,
  PRIMARY KEY (quote_id, reminder_type)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
