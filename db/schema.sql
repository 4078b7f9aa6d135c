-- The sales database as the service's statements see it: sixteen tables,
-- columns in their table order (the records of the query layer follow it),
-- and at the end the two tables of the service's own (opt-outs and claims).
--
-- Conventions:
-- * Keys are INT AUTO_INCREMENT; references are plain INT columns without
--   foreign keys, because rows may name rows that are gone (an address of a
--   deleted state, a document of a removed user) and must still be read.
-- * Date-times are DATETIME (never TIMESTAMP, which the server would shift
--   by its time zone) holding UTC wall-clock times; calendar dates are DATE.
--   Zero dates are stored as written, which the server's default SQL mode
--   allows.
-- * Amounts and measures are DECIMAL and travel as text.
-- * Only the columns that inserts leave out have defaults; any other column
--   left out of an insert is an error rather than a silent default.
-- * Indexes serve the lookups and joins of the statements; nothing is
--   unique beyond the keys.

CREATE TABLE addresses (
  id INT NOT NULL AUTO_INCREMENT,
  name VARCHAR(255) NOT NULL,
  address TEXT NOT NULL,
  city VARCHAR(100) NOT NULL,
  state_id INT NOT NULL,
  country_id INT NOT NULL,
  customer_id INT NOT NULL,
  type VARCHAR(50) NOT NULL,
  postcode VARCHAR(20) NOT NULL,
  PRIMARY KEY (id),
  KEY addresses_customer_id (customer_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE attachments (
  id INT NOT NULL AUTO_INCREMENT,
  principle_id INT NOT NULL,
  created DATETIME NOT NULL,
  modified DATETIME NOT NULL,
  name VARCHAR(255) NOT NULL,
  filename VARCHAR(255) NOT NULL,
  file VARCHAR(255) NOT NULL,
  type VARCHAR(100) NOT NULL,
  size INT NOT NULL,
  description TEXT NOT NULL,
  archived TINYINT(1) NOT NULL,
  PRIMARY KEY (id),
  KEY attachments_principle_id (principle_id),
  KEY attachments_archived_created (archived, created)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE boxes (
  id INT NOT NULL AUTO_INCREMENT,
  shipment_id INT NOT NULL,
  length DECIMAL(10,2) NOT NULL,
  width DECIMAL(10,2) NOT NULL,
  height DECIMAL(10,2) NOT NULL,
  weight DECIMAL(10,3) NOT NULL,
  PRIMARY KEY (id),
  KEY boxes_shipment_id (shipment_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE countries (
  id INT NOT NULL AUTO_INCREMENT,
  name VARCHAR(100) NOT NULL,
  PRIMARY KEY (id),
  KEY countries_name (name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE customers (
  id INT NOT NULL AUTO_INCREMENT,
  name VARCHAR(255) NOT NULL,
  trading_name VARCHAR(255) NOT NULL,
  abn VARCHAR(20) NULL,
  created DATETIME NOT NULL,
  notes TEXT NOT NULL,
  discount_pricing_policies TEXT NOT NULL,
  payment_terms TEXT NOT NULL,
  customer_category_id INT NOT NULL,
  url VARCHAR(255) NOT NULL,
  country_id INT NOT NULL,
  PRIMARY KEY (id),
  KEY customers_name (name),
  KEY customers_abn (abn)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- `type` lists the five kinds the statements know and two more the office
-- sends out; the three date-times accept the zero date for "not yet".
CREATE TABLE documents (
  id INT NOT NULL AUTO_INCREMENT,
  type ENUM('quote', 'invoice', 'purchaseOrder', 'orderAck', 'packingList', 'creditNote',
            'proformaInvoice') NOT NULL,
  created DATETIME NOT NULL,
  user_id INT NOT NULL,
  doc_page_count INT NOT NULL,
  ruk_reference VARCHAR(100) NOT NULL,
  pdf_filename VARCHAR(255) NOT NULL,
  pdf_created_at DATETIME NOT NULL,
  pdf_created_by_user_id INT NOT NULL,
  shipping_details TEXT NULL,
  revision INT NOT NULL,
  bill_to TEXT NULL,
  ship_to TEXT NULL,
  email_sent_at DATETIME NOT NULL,
  email_sent_by_user_id INT NOT NULL,
  PRIMARY KEY (id),
  KEY documents_type_created (type, created),
  KEY documents_created (created)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- `submitted` and the four counters are left to the table on insert.
CREATE TABLE enquiries (
  id INT NOT NULL AUTO_INCREMENT,
  created DATETIME NOT NULL,
  submitted DATETIME NULL DEFAULT NULL,
  title VARCHAR(255) NOT NULL,
  user_id INT NOT NULL,
  customer_id INT NOT NULL,
  contact_id INT NOT NULL,
  contact_user_id INT NOT NULL,
  state_id INT NOT NULL,
  country_id INT NOT NULL,
  principle_id INT NOT NULL,
  status_id INT NOT NULL,
  comments TEXT NOT NULL,
  principle_code INT NOT NULL,
  gst TINYINT(1) NOT NULL,
  billing_address_id INT NULL,
  shipping_address_id INT NULL,
  posted TINYINT(1) NOT NULL,
  email_count INT NOT NULL DEFAULT 0,
  invoice_count INT NOT NULL DEFAULT 0,
  job_count INT NOT NULL DEFAULT 0,
  quote_count INT NOT NULL DEFAULT 0,
  archived TINYINT NOT NULL,
  PRIMARY KEY (id),
  KEY enquiries_customer_id (customer_id),
  KEY enquiries_user_id (user_id),
  KEY enquiries_status_id (status_id),
  KEY enquiries_principle_code_state_id (principle_code, state_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Item numbers are numbers here, so lines sort and reach their maximum in
-- numeric order; the query layer carries them as text.
CREATE TABLE line_items (
  id INT NOT NULL AUTO_INCREMENT,
  item_number INT NOT NULL,
  `option` TINYINT(1) NOT NULL,
  quantity DECIMAL(12,2) NOT NULL,
  title VARCHAR(255) NOT NULL,
  description TEXT NOT NULL,
  document_id INT NOT NULL,
  product_id INT NULL,
  has_text_prices TINYINT(1) NOT NULL,
  has_price TINYINT NOT NULL,
  unit_price_string VARCHAR(100) NULL,
  gross_price_string VARCHAR(100) NULL,
  costing_id INT NULL,
  gross_unit_price DECIMAL(14,2) NULL,
  net_unit_price DECIMAL(14,2) NULL,
  discount_percent DECIMAL(5,2) NULL,
  discount_amount_unit DECIMAL(14,2) NULL,
  discount_amount_total DECIMAL(14,2) NULL,
  gross_price DECIMAL(14,2) NULL,
  net_price DECIMAL(14,2) NULL,
  PRIMARY KEY (id),
  KEY line_items_document_id (document_id, item_number),
  KEY line_items_product_id (product_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE principles (
  id INT NOT NULL AUTO_INCREMENT,
  name VARCHAR(255) NOT NULL,
  short_name VARCHAR(50) NULL,
  code INT NOT NULL,
  PRIMARY KEY (id),
  KEY principles_name (name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE products (
  id INT NOT NULL AUTO_INCREMENT,
  principle_id INT NOT NULL,
  product_category_id INT NOT NULL,
  title VARCHAR(255) NOT NULL,
  description TEXT NOT NULL,
  model_number VARCHAR(100) NULL,
  model_number_format VARCHAR(100) NULL,
  notes TEXT NULL,
  stock TINYINT(1) NOT NULL,
  item_code VARCHAR(100) NOT NULL,
  item_description TEXT NOT NULL,
  PRIMARY KEY (id),
  KEY products_principle_id (principle_id),
  KEY products_product_category_id (product_category_id),
  KEY products_item_code (item_code),
  KEY products_title (title)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The three dates are calendar dates; the zero date stands for "not yet".
CREATE TABLE purchase_orders (
  id INT NOT NULL AUTO_INCREMENT,
  issue_date DATE NOT NULL,
  dispatch_date DATE NOT NULL,
  date_arrived DATE NOT NULL,
  title VARCHAR(255) NOT NULL,
  principle_id INT NOT NULL,
  principle_reference VARCHAR(255) NOT NULL,
  document_id INT NOT NULL,
  currency_id INT NULL,
  ordered_from TEXT NOT NULL,
  description TEXT NOT NULL,
  dispatch_by VARCHAR(255) NOT NULL,
  deliver_to TEXT NOT NULL,
  shipping_instructions TEXT NOT NULL,
  jobs_text TEXT NOT NULL,
  freight_forwarder_text TEXT NOT NULL,
  parent_purchase_order_id INT NOT NULL,
  PRIMARY KEY (id),
  KEY purchase_orders_principle_id (principle_id),
  KEY purchase_orders_document_id (document_id),
  KEY purchase_orders_parent (parent_purchase_order_id),
  KEY purchase_orders_issue_date (issue_date)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Written by the office's other systems and only read here. A quote has its
-- own key, but everywhere else it is known by its document's id.
-- `valid_until` is the last day of validity, a calendar date compared with
-- the server's current date.
CREATE TABLE quotes (
  id INT NOT NULL AUTO_INCREMENT,
  document_id INT NOT NULL,
  enquiry_id INT NOT NULL,
  date_issued DATE NOT NULL,
  valid_until DATE NOT NULL,
  PRIMARY KEY (id),
  KEY quotes_document_id (document_id),
  KEY quotes_enquiry_id (enquiry_id),
  KEY quotes_valid_until (valid_until)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- `quote_id` holds the quote's document id (documents.id).
CREATE TABLE quote_reminders (
  id INT NOT NULL AUTO_INCREMENT,
  quote_id INT NOT NULL,
  reminder_type INT NOT NULL,
  date_sent DATETIME NOT NULL,
  username VARCHAR(100) NULL,
  PRIMARY KEY (id),
  KEY quote_reminders_quote_id (quote_id, reminder_type)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE states (
  id INT NOT NULL AUTO_INCREMENT,
  name VARCHAR(100) NOT NULL,
  shortform VARCHAR(20) NULL,
  enqform VARCHAR(20) NULL,
  PRIMARY KEY (id),
  KEY states_name (name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE statuses (
  id INT NOT NULL AUTO_INCREMENT,
  name VARCHAR(100) NOT NULL,
  color VARCHAR(20) NULL,
  PRIMARY KEY (id),
  KEY statuses_name (name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Staff users and customers' contact persons alike. The contact details are
-- left to the table on insert; `archived` stays NULL-able.
CREATE TABLE users (
  id INT NOT NULL AUTO_INCREMENT,
  username VARCHAR(100) NOT NULL,
  first_name VARCHAR(100) NOT NULL,
  last_name VARCHAR(100) NOT NULL,
  email VARCHAR(255) NOT NULL,
  type ENUM('user', 'contact', 'admin') NOT NULL,
  enabled TINYINT(1) NOT NULL,
  archived TINYINT(1) NULL,
  mobile VARCHAR(50) NOT NULL DEFAULT '',
  direct_phone VARCHAR(50) NOT NULL DEFAULT '',
  phone VARCHAR(50) NOT NULL DEFAULT '',
  phone_extension VARCHAR(20) NOT NULL DEFAULT '',
  PRIMARY KEY (id),
  KEY users_username (username),
  KEY users_archived_name (archived, first_name, last_name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The service's own: the addresses that asked for no more reminders (kept
-- trimmed and in lower case). The same as db/upgrades/reminder_opt_outs.sql.
CREATE TABLE reminder_opt_outs (
  address VARCHAR(254) NOT NULL,
  opted_out_at DATETIME NOT NULL,
  source ENUM('link', 'one-click', 'office') NOT NULL,
  PRIMARY KEY (address)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The service's own: which replica is sending which reminder right now, so
-- that every server of a cluster agrees that one does. A row lives from the
-- claim until the reminder is recorded in quote_reminders (or its sending
-- failed); one left by a process that died is taken over once it is older
-- than the claim time-out. The same as db/upgrades/reminder_claims.sql.
CREATE TABLE reminder_claims (
  quote_id INT NOT NULL,
  reminder_type INT NOT NULL,
  claimed_by VARCHAR(255) NOT NULL,
  claimed_at DATETIME(6) NOT NULL,
  PRIMARY KEY (quote_id, reminder_type)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
