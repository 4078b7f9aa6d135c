-- Demo data for scripts/demo: a handful of customers, their contacts and
-- quotes whose last days lie around today, so that both lists of the
-- outstanding-quotes page fill and every kind of reminder is due.
-- Dates are relative to the server's CURRENT_DATE at load time.

INSERT INTO countries (id, name) VALUES (1, 'Australia');
INSERT INTO states (id, name, shortform, enqform) VALUES
  (1, 'New South Wales', 'NSW', 'NSW'),
  (2, 'Victoria', 'VIC', 'VIC');
INSERT INTO statuses (id, name, color) VALUES
  (1, 'Request for quote', '#7a869a'),
  (2, 'Pricing', '#7a869a'),
  (3, 'Awaiting supplier', '#d97706'),
  (4, 'Drafting', '#d97706'),
  (5, 'Quoted', '#2563eb'),
  (6, 'Won', '#16a34a'),
  (7, 'Lost', '#dc2626');

-- Staff (owners of the quotes) and the customers' contact persons.
INSERT INTO users (id, username, first_name, last_name, email, type, enabled, archived) VALUES
  (1, 'sam taylor', 'Sam', 'Taylor', 'sam.taylor@office.example', 'user', 1, 0),
  (2, 'jo nguyen', 'Jo', 'Nguyen', 'jo.nguyen@office.example', 'user', 1, 0),
  (11, 'ada', 'Ada', 'Lovelace', 'ada@harbourmarine.example', 'contact', 1, 0),
  (12, 'bruno', 'Bruno', 'Costa', 'bruno@costaengineering.example', 'contact', 1, 0),
  (13, 'chen', '  Chen  ', 'Wei', 'chen.wei@redgumfarms.example', 'contact', 1, 0),
  (14, 'dana', 'Dana', 'Okafor', 'dana@southerncross.example', 'contact', 1, 0),
  (15, 'emil', 'Émil', 'Strand', 'emil@nordicpumps.example', 'contact', 1, 0),
  (16, 'fiona', 'Fiona', 'Walsh', 'fiona@walshlogistics.example', 'contact', 1, 0);

INSERT INTO customers (id, name, trading_name, abn, created, notes, discount_pricing_policies,
                       payment_terms, customer_category_id, url, country_id) VALUES
  (1, 'Harbour Marine Pty Ltd', 'Harbour Marine', '51824753556', NOW(), '', '', '30 days', 1,
   'https://harbourmarine.example', 1),
  (2, 'Costa Engineering', 'Costa Engineering', NULL, NOW(), '', '', '30 days', 1, '', 1),
  (3, 'Red Gum Farms', 'Red Gum Farms', NULL, NOW(), '', '', '14 days', 2, '', 1),
  (4, 'Southern Cross Mining', 'Southern Cross', NULL, NOW(), '', '', '60 days', 1, '', 1),
  (5, 'Nordic Pumps AB', 'Nordic Pumps', NULL, NOW(), '', '', '30 days', 3, '', 1),
  (6, 'Walsh Logistics', 'Walsh Logistics', NULL, NOW(), '', '', '30 days', 1, '', 1);

-- One enquiry per quote; status 5 is "quoted", the only status followed up.
INSERT INTO enquiries (id, created, title, user_id, customer_id, contact_id, contact_user_id,
                       state_id, country_id, principle_id, status_id, comments, principle_code,
                       gst, posted, archived) VALUES
  (101, NOW(), 'HM-1041 Bilge pumps', 1, 1, 11, 11, 1, 1, 1, 5, '', 0, 1, 0, 0),
  (102, NOW(), 'CE-2210 Gearbox overhaul', 2, 2, 12, 12, 1, 1, 1, 5, '', 0, 1, 0, 0),
  (103, NOW(), 'RG-0307 Irrigation valves', 1, 3, 13, 13, 2, 1, 1, 5, '', 0, 1, 0, 0),
  (104, NOW(), 'SC-5120 Slurry pumps', 2, 4, 14, 14, 1, 1, 1, 5, '', 0, 1, 0, 0),
  (105, NOW(), 'NP-0090 Seal kits', 1, 5, 15, 15, 2, 1, 1, 5, '', 0, 1, 0, 0),
  (106, NOW(), 'WL-7731 Conveyor rollers', 2, 6, 16, 16, 1, 1, 1, 5, '', 0, 1, 0, 0),
  (107, NOW(), 'HM-1052 Anchor winch', 1, 1, 11, 11, 1, 1, 1, 5, '', 0, 1, 0, 0),
  (108, NOW(), 'CE-2231 Hydraulic hoses', 2, 2, 12, 12, 1, 1, 1, 5, '', 0, 1, 0, 0),
  (109, NOW(), 'SC-5133 Spare impellers', 2, 4, 14, 14, 1, 1, 1, 5, '', 0, 1, 0, 0),
  (110, NOW(), 'WL-7740 Dock levellers (won)', 2, 6, 16, 16, 1, 1, 1, 6, '', 0, 1, 0, 0),
  (111, NOW(), 'RG-0311 Pump station', 1, 3, 13, 13, 2, 1, 1, 5, '', 0, 1, 0, 0);

INSERT INTO documents (id, type, created, user_id, doc_page_count, ruk_reference, pdf_filename,
                       pdf_created_at, pdf_created_by_user_id, revision, email_sent_at,
                       email_sent_by_user_id)
SELECT 1000 + e.id, 'quote', NOW(), e.user_id, 2, CONCAT('Q', 1000 + e.id),
       CONCAT('quote-', 1000 + e.id, '.pdf'), NOW(), e.user_id, 0, NOW(), e.user_id
FROM enquiries e;

-- Last days of validity around today: expiring today, in 2, 5, 7 and 8
-- days; expired 3, 7, 30, 60 and 61 days ago; one of a won enquiry.
INSERT INTO quotes (document_id, enquiry_id, date_issued, valid_until) VALUES
  (1101, 101, CURRENT_DATE - INTERVAL 30 DAY, CURRENT_DATE + INTERVAL 7 DAY),
  (1102, 102, CURRENT_DATE - INTERVAL 25 DAY, CURRENT_DATE + INTERVAL 5 DAY),
  (1103, 103, CURRENT_DATE - INTERVAL 28 DAY, CURRENT_DATE),
  (1104, 104, CURRENT_DATE - INTERVAL 33 DAY, CURRENT_DATE - INTERVAL 3 DAY),
  (1105, 105, CURRENT_DATE - INTERVAL 37 DAY, CURRENT_DATE - INTERVAL 7 DAY),
  (1106, 106, CURRENT_DATE - INTERVAL 90 DAY, CURRENT_DATE - INTERVAL 60 DAY),
  (1107, 107, CURRENT_DATE - INTERVAL 20 DAY, CURRENT_DATE + INTERVAL 2 DAY),
  (1108, 108, CURRENT_DATE - INTERVAL 10 DAY, CURRENT_DATE + INTERVAL 8 DAY),
  (1109, 109, CURRENT_DATE - INTERVAL 60 DAY, CURRENT_DATE - INTERVAL 30 DAY),
  (1110, 110, CURRENT_DATE - INTERVAL 23 DAY, CURRENT_DATE + INTERVAL 7 DAY),
  (1111, 111, CURRENT_DATE - INTERVAL 91 DAY, CURRENT_DATE - INTERVAL 61 DAY);

-- The quote that expired 30 days ago already had its first reminder and
-- its follow-up, so the page shows their labels.
INSERT INTO quote_reminders (quote_id, reminder_type, date_sent, username) VALUES
  (1109, 1, UTC_TIMESTAMP() - INTERVAL 37 DAY, NULL),
  (1109, 2, UTC_TIMESTAMP() - INTERVAL 27 DAY, NULL);
