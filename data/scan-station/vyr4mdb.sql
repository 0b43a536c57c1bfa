-- The scan station's database: the database `vyr4mdb`, its table `carriercontent` (one row per
-- content checked in) and the station's account `vyr4user`, which may use only this database.
-- Load it as the server's administrator, giving the account's password in a variable (the file
-- holds none):
--
--   mariadb -u root -e "SET @vyr4user_password = 'the password'; SOURCE data/scan-station/vyr4mdb.sql;"
--
-- The station reads the same password from key `Password` of section `Database` in
-- `$PUBLIC/Kelvo/Kelvo4x/Vyr4ScanApp.ini`. Loading the file again changes nothing that exists.

CREATE DATABASE IF NOT EXISTS vyr4mdb DEFAULT CHARACTER SET utf8mb4;

CREATE TABLE IF NOT EXISTS vyr4mdb.carriercontent (
  cnt INT AUTO_INCREMENT PRIMARY KEY,
  ContentID VARCHAR(64),
  CID_int INT,
  CID VARCHAR(16),
  ContentCnt INT,
  TAN_int INT,
  TAN VARCHAR(16),
  SubCarrierID VARCHAR(64),
  Checkin DATETIME,
  CheckinComplete DATETIME,
  Checkout DATETIME,
  CheckoutComplete DATETIME,
  CheckinLocation VARCHAR(64),
  CheckoutLocation VARCHAR(64),
  CheckinName VARCHAR(64),
  CheckoutName VARCHAR(64),
  Departure DATETIME,
  Arrival DATETIME,
  State INT,
  INDEX (CID_int),
  INDEX (ContentID),
  INDEX (SubCarrierID),
  INDEX (State)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Without @vyr4user_password the statement fails ("IDENTIFIED BY NULL") and no account is made.
SET @vyr4_create_user = CONCAT('CREATE USER IF NOT EXISTS ''vyr4user''@''%'' IDENTIFIED BY ',
                               QUOTE(@vyr4user_password));
PREPARE vyr4_statement FROM @vyr4_create_user;
EXECUTE vyr4_statement;
DEALLOCATE PREPARE vyr4_statement;
SET @vyr4_create_user = NULL;

GRANT SELECT, INSERT, UPDATE ON vyr4mdb.carriercontent TO 'vyr4user'@'%';
