-- 100 outstanding quotes, all on the quotes page: their last days run from
-- 7 days ahead to 60 days ago, and a third of them have reminders.
INSERT INTO users (id, username, first_name, last_name, email, type, enabled, archived)
SELECT seq, CONCAT('user', seq), CONCAT('Contact', seq), CONCAT('Surname', seq),
       CONCAT('contact', seq, '@customer', seq, '.example'), 'contact', 1, 0
FROM seq_1_to_100;

INSERT INTO enquiries (id, created, title, user_id, customer_id, contact_id, contact_user_id,
                       state_id, country_id, principle_id, status_id, comments, principle_code,
                       gst, posted, archived)
SELECT seq, NOW(), CONCAT('ENQ-', 4000 + seq, ' Centrifugal pumps & <seals>'), 1 + seq % 5, seq,
       seq, seq, 1, 1, 1, 5, '', 0, 1, 0, 0
FROM seq_1_to_100;

INSERT INTO documents (id, type, created, user_id, doc_page_count, ruk_reference, pdf_filename,
                       pdf_created_at, pdf_created_by_user_id, revision, email_sent_at,
                       email_sent_by_user_id)
SELECT 1000 + seq, 'quote', NOW(), 1 + seq % 5, 2, CONCAT('Q', 1000 + seq),
       CONCAT('quote-', 1000 + seq, '.pdf'), NOW(), 1, 0, NOW(), 1
FROM seq_1_to_100;

INSERT INTO quotes (document_id, enquiry_id, date_issued, valid_until)
SELECT 1000 + seq, seq, CURRENT_DATE - INTERVAL 90 DAY,
       CURRENT_DATE + INTERVAL (7 - CAST(seq * 67 DIV 100 AS SIGNED)) DAY
FROM seq_1_to_100;

INSERT INTO quote_reminders (quote_id, reminder_type, date_sent, username)
SELECT 1000 + seq, 1 + seq % 3, UTC_TIMESTAMP() - INTERVAL seq HOUR, NULL
FROM seq_1_to_100
WHERE seq % 3 = 0;
