-- Velmora database schema: one text for SQLite 3.40 and PostgreSQL 15.
--
-- Rules a loader can rely on:
--  * Statements are separated by a semicolon at the end of a line. No semicolon and no quote
--    character appears inside a comment, and no semicolon appears inside a string literal, so
--    splitting the text after every line that ends with a semicolon gives the statements.
--  * Comments start with two hyphens, either on their own line or after a column definition.
--  * Binary columns are declared with the single type word BLOB. For PostgreSQL the loader
--    replaces every whole word BLOB (upper case, word boundaries on both sides) with BYTEA.
--    The word appears nowhere else in statements, so the substitution is safe on the whole text.
--  * Load the whole text inside one transaction (both engines run DDL transactionally).
--    On SQLite run PRAGMA foreign_keys=ON on every connection, or the cascades below do nothing.
--  * Identifiers are never quoted: both engines then treat names case-insensitively, so the
--    statements may write them in any case.
--
-- Types: INTEGER for keys, counters and integers (32 bits on both engines), SMALLINT for marks
-- (1 set, 0 not set), VARCHAR(n) for texts, DATE for dates, TIMESTAMP for date-times,
-- NUMERIC(18,4) for amounts and percentages, NUMERIC(9,4) for the hours of services entered by
-- hand or kept by the staff register. SQLite keeps NUMERIC values as integers or doubles: the
-- program rounds every amount it reads back to four decimals.
--
-- Names: tables are T, a table code, an underscore and a name. The framework tables (code
-- starting with Y) and the activity log TYLOG have no name part. Columns are a type letter
-- (I integer or key, S text, D date, F amount, L mark, B binary) followed by the table code and
-- a word. The few columns without a code (ANNO, GIORNI, ILOCKED, ...) carry the names the
-- program reads.
--
-- The order of the statements respects the foreign keys (PostgreSQL needs every referenced
-- table to exist first).

-- ============================================================================================
-- Framework: schema version, key generator, application parameters, activity log, reports
-- ============================================================================================

-- One row per program that owns the schema. A Velmora database holds the row VELMORA, which
-- tells it apart from a database of another program.
CREATE TABLE TYVER (
  SYVERPROGRAMMA   VARCHAR(20)  NOT NULL PRIMARY KEY,  -- program name, VELMORA
  IYVERSCHEMA      INTEGER      NOT NULL,              -- schema version, raised at every change
                                                       -- (DazSchema::UpgradeSchema brings older ones up)
  SYVERAPPCOD      VARCHAR(10),                        -- application code of the connection, DAZ
  SYVERDBVERSIONE  VARCHAR(20)                         -- database version of the connection
);

INSERT INTO TYVER (SYVERPROGRAMMA, IYVERSCHEMA, SYVERAPPCOD, SYVERDBVERSIONE)
  VALUES ('VELMORA', 2, 'DAZ', '6.97.24');

-- Per-table key generator behind QRY_TAB_GEN_ID and the TYLOG key. The next key of a table is
--   UPDATE TYGEN SET IYGENVALORE = IYGENVALORE + 1 WHERE SYGENTABELLA = <table name as a string>
--   RETURNING IYGENVALORE
-- which both engines run inside the caller transaction: the row stays locked until the
-- transaction ends and a rollback gives the keys back together with the rows that used them.
-- A table without a row yields no row at all, which the caller reports as an error.
-- Whoever inserts rows with explicit keys into one of these tables must raise its counter to
-- the highest key written.
CREATE TABLE TYGEN (
  SYGENTABELLA  VARCHAR(30)  NOT NULL PRIMARY KEY,  -- table name
  IYGENVALORE   INTEGER      NOT NULL DEFAULT 0     -- last key handed out
);

INSERT INTO TYGEN (SYGENTABELLA, IYGENVALORE) VALUES ('TTFR_DIC', 0);
INSERT INTO TYGEN (SYGENTABELLA, IYGENVALORE) VALUES ('TTFRP_PERIODI', 0);
INSERT INTO TYGEN (SYGENTABELLA, IYGENVALORE) VALUES ('TTFRQ_QUALPER', 0);
INSERT INTO TYGEN (SYGENTABELLA, IYGENVALORE) VALUES ('TTFRT_TELEMATICO', 0);
INSERT INTO TYGEN (SYGENTABELLA, IYGENVALORE) VALUES ('TRIS_RISCATTI', 0);
INSERT INTO TYGEN (SYGENTABELLA, IYGENVALORE) VALUES ('TTFRS_SERVIZI', 0);
INSERT INTO TYGEN (SYGENTABELLA, IYGENVALORE) VALUES ('TTFRA_ASSENZE', 0);
INSERT INTO TYGEN (SYGENTABELLA, IYGENVALORE) VALUES ('TTFRZ_ANZIANITA', 0);
INSERT INTO TYGEN (SYGENTABELLA, IYGENVALORE) VALUES ('TYLOG', 0);

-- Application parameters of the framework parameter manager: one row per key. The value is
-- kept as text (the program converts it). SEMUPELENCO is the select that fills the choice list
-- of the parameters dialog: first column the value stored, second column the text shown.
CREATE TABLE TEMUP_PARAMS (
  SEMUPCHIAVE  VARCHAR(64)    NOT NULL PRIMARY KEY,  -- key, for example EMUP_AnfId
  SEMUPGRUPPO  VARCHAR(64)    NOT NULL,              -- parameter group, for example EMUC_Params
  SEMUPAPPCOD  VARCHAR(10)    NOT NULL,              -- application code (DAZ, DOV, EM)
  SEMUPDESC    VARCHAR(100),                         -- caption in the parameters dialog
  SEMUPVALORE  VARCHAR(255),                         -- value, NULL when not set
  SEMUPELENCO  VARCHAR(1000),                        -- select of the choices, NULL for free text
  IEMUPORDINE  INTEGER        NOT NULL DEFAULT 0     -- position in the dialog
);

CREATE INDEX IX_TEMUP_GRUPPO ON TEMUP_PARAMS (SEMUPGRUPPO, IEMUPORDINE);

INSERT INTO TEMUP_PARAMS (SEMUPCHIAVE, SEMUPGRUPPO, SEMUPAPPCOD, SEMUPDESC, SEMUPVALORE, SEMUPELENCO, IEMUPORDINE)
  VALUES ('EMUP_AnfId', 'EMUC_Params', 'EM', 'Esercizio finanziario', NULL,
          'SELECT IANFID, CAST(IANFVALORE AS VARCHAR(4)) FROM TANF_ANNIFINANZ ORDER BY IANFVALORE DESC', 1);
INSERT INTO TEMUP_PARAMS (SEMUPCHIAVE, SEMUPGRUPPO, SEMUPAPPCOD, SEMUPDESC, SEMUPVALORE, SEMUPELENCO, IEMUPORDINE)
  VALUES ('EMUP_AnsId', 'EMUC_Params', 'EM', 'Anno scolastico', NULL,
          'SELECT IANSID, SANSDESC FROM TANS_ANNISCOLAST ORDER BY IANSVALORE DESC', 2);
INSERT INTO TEMUP_PARAMS (SEMUPCHIAVE, SEMUPGRUPPO, SEMUPAPPCOD, SEMUPDESC, SEMUPVALORE, SEMUPELENCO, IEMUPORDINE)
  VALUES ('EMUP_DwgId', 'EMUC_Params', 'EM', 'Istituto', NULL,
          'SELECT IDWGID, SDWGDESC FROM TDWG_ISTITUTI ORDER BY SDWGDESC', 3);

-- Activity log of the suite. Velmora only inserts: one row per manual correction of period
-- amounts, its key from TYGEN row TYLOG.
CREATE TABLE TYLOG (
  IYLOGID        INTEGER        NOT NULL PRIMARY KEY,
  SYLOGUSRLOGIN  VARCHAR(64),                         -- user of the connection
  SYLOGAPPCOD    VARCHAR(10),                         -- application code, VOR
  SYLOGAPPDESC   VARCHAR(100),                        -- description, MOD. MANUALE PERIODI
  SYLOGACTCOD    VARCHAR(20),                         -- action code, MODMAN_PER
  DYLOGDATAORA   TIMESTAMP,                           -- when
  SYLOGDESC      VARCHAR(1000)                        -- text of the entry
);

-- Report folders of the framework report manager.
CREATE TABLE TYRFO (
  IYRFOID    INTEGER       NOT NULL PRIMARY KEY,
  IYRFOID_P  INTEGER,                                 -- parent folder, NULL at the top
  SYRFODESC  VARCHAR(100)
);

-- Report folders visible to an application (folder 11006 for application 11). No foreign key:
-- the start-up registration writes this row before the folder row.
CREATE TABLE TYAPVRFO (
  IYAPVRFOID  INTEGER  NOT NULL,                      -- report folder
  IYAPPID     INTEGER  NOT NULL,                      -- application
  PRIMARY KEY (IYAPVRFOID, IYAPPID)
);

-- Report definitions copied from daz_Report.xml at every connection. No foreign key to the
-- folder: definitions are imported before the folders are registered.
CREATE TABLE TYRPT (
  IYRPTID       INTEGER        NOT NULL PRIMARY KEY,
  IYRFOID       INTEGER,                              -- folder
  SYRPTDESC     VARCHAR(100),
  IYRPTVERSION  INTEGER,
  SYRPTNOTE     VARCHAR(1000),
  BYRPTREPORT   BLOB,                                 -- report template
  BYRPTVAR      BLOB                                  -- report variables
);

CREATE INDEX IX_TYRPT_IYRFOID ON TYRPT (IYRFOID);

-- ============================================================================================
-- Suite: calendar, places, school
-- ============================================================================================

-- Financial years. The identifier is the calendar year minus 1969 (2025 is 56).
CREATE TABLE TANF_ANNIFINANZ (
  IANFID           INTEGER      NOT NULL PRIMARY KEY,
  IANFVALORE       INTEGER      NOT NULL,             -- calendar year
  SANFDESC         VARCHAR(30),                       -- description shown in captions
  DANFZERANINIZIO  DATE,                              -- first day
  DANFZERANFINE    DATE                               -- last day
);

CREATE UNIQUE INDEX UX_TANF_VALORE ON TANF_ANNIFINANZ (IANFVALORE);

-- School years. IANSVALORE is the calendar year in which the school year starts.
CREATE TABLE TANS_ANNISCOLAST (
  IANSID           INTEGER      NOT NULL PRIMARY KEY,
  IANSVALORE       INTEGER      NOT NULL,
  SANSDESC         VARCHAR(30),                       -- for example 2024/2025
  DANSZERANINIZIO  DATE,
  DANSZERANFINE    DATE
);

CREATE UNIQUE INDEX UX_TANS_VALORE ON TANS_ANNISCOLAST (IANSVALORE);

-- Months 1 to 12.
CREATE TABLE TMES_MESI (
  IMESID     INTEGER      NOT NULL PRIMARY KEY,
  SMESSDESC  VARCHAR(3),                              -- GEN, FEB, ...
  SMESLDESC  VARCHAR(20)                              -- long description, Gennaio, ...
);

-- States (countries), for places of birth abroad.
CREATE TABLE TSTA_STATI (
  ISTAID       INTEGER      NOT NULL PRIMARY KEY,
  SSTADESC     VARCHAR(60)  NOT NULL,
  SSTASIGLA    VARCHAR(2),                            -- ISO code, IT
  SSTACODCATA  VARCHAR(4)                             -- cadastral code used in fiscal codes, Z...
);

-- Provinces. The province EE stands for abroad.
CREATE TABLE TPRO_PROVINCE (
  IPROID     INTEGER      NOT NULL PRIMARY KEY,
  SPROSIGLA  VARCHAR(2)   NOT NULL,
  SPRODESC   VARCHAR(60)
);

-- Towns. SSRPCCODCATA is the cadastral code of the town (the COP of the forms).
CREATE TABLE TCOM_COMUNI (
  ICOMID        INTEGER      NOT NULL PRIMARY KEY,
  SCOMDESC      VARCHAR(60)  NOT NULL,
  IPROID        INTEGER      REFERENCES TPRO_PROVINCE (IPROID),
  SSRPCCODCATA  VARCHAR(4)
);

CREATE INDEX IX_TCOM_IPROID ON TCOM_COMUNI (IPROID);

-- Schools (institutions). EMUP_DwgId names the current one, passed to queries as IDWGID.
CREATE TABLE TDWG_ISTITUTI (
  IDWGID          INTEGER       NOT NULL PRIMARY KEY,
  SDWGDESC        VARCHAR(100)  NOT NULL,             -- name of the school
  SDWGCODMECC     VARCHAR(10),                        -- ministry code of the school
  SDWGCODFISCALE  VARCHAR(16),
  SDWGINDIRIZZO   VARCHAR(100),
  SDWGCAP         VARCHAR(5),
  ICOMID          INTEGER       REFERENCES TCOM_COMUNI (ICOMID),
  SDWGTELEFONO    VARCHAR(20),
  SDWGFAX         VARCHAR(20),
  SDWGEMAIL       VARCHAR(100),
  SDWGPEC         VARCHAR(100),
  SDWGDIRIGENTE   VARCHAR(100)                        -- head of the school
);

-- Parameter record of the institution (QRY_PACO_ANF), one row per school.
CREATE TABLE TPACO_PARAMISTITUTO (
  IPACOID          INTEGER      NOT NULL PRIMARY KEY,
  IDWGID           INTEGER      NOT NULL REFERENCES TDWG_ISTITUTI (IDWGID),
  LPACOAFAM        SMALLINT     DEFAULT 0,            -- 1 = chart of accounts already converted
  SPACOREFTFR      VARCHAR(60),                       -- contact person for the telematic file
  SPACOISCRINPDAP  VARCHAR(20),                       -- registration code of the school at INPDAP
  SPACOFUNZTFR     VARCHAR(60)                        -- official responsible for the forms
);

CREATE UNIQUE INDEX UX_TPACO_IDWGID ON TPACO_PARAMISTITUTO (IDWGID);

-- Chart of accounts (entries 200001 and 500001 tell that the 2019 conversion happened).
CREATE TABLE TTIM_CONTI (
  ITIMID      INTEGER       NOT NULL PRIMARY KEY,
  STIMCODICE  VARCHAR(20),
  STIMDESC    VARCHAR(100)
);

-- Accounts of the new chart per financial year: rows for the year 2019 (IANFID 50) mean the
-- conversion is done (QRY_NAF_EFFETTUATO counts them).
CREATE TABLE TNAF_PIANOCONTI (
  INAFID      INTEGER       NOT NULL PRIMARY KEY,
  IANFID      INTEGER       NOT NULL REFERENCES TANF_ANNIFINANZ (IANFID),
  ITIMID      INTEGER       REFERENCES TTIM_CONTI (ITIMID),
  SNAFCODICE  VARCHAR(20),
  SNAFDESC    VARCHAR(100)
);

CREATE INDEX IX_TNAF_IANFID ON TNAF_PIANOCONTI (IANFID);

-- ============================================================================================
-- Suite: classifications of staff and pay
-- ============================================================================================

-- Staff categories of the services (1 = teachers: RPD, other values: CIA).
CREATE TABLE TDCT_CATPERSONALE (
  IDCTID    INTEGER      NOT NULL PRIMARY KEY,
  SDCTDESC  VARCHAR(60)
);

-- Categories of the staff lists (filter Categoria).
CREATE TABLE TCAL_CATEGORIE (
  ICALID         INTEGER      NOT NULL PRIMARY KEY,
  ICALZERANCODE  INTEGER,                             -- code shown and filtered on
  SCALDESC       VARCHAR(60)
);

-- Legal positions (1 and 2 permanent, below 8 entitled to RPD and CIA).
CREATE TABLE TTNO_POSGIURIDICHE (
  ITNOID         INTEGER       NOT NULL PRIMARY KEY,
  ITNOZERANCODE  INTEGER,
  STNODESC       VARCHAR(50),
  STNOLDESC      VARCHAR(100)
);

-- Salary qualifications.
CREATE TABLE TQAR_QUALIFICHE (
  IQARID           INTEGER      NOT NULL PRIMARY KEY,
  IQARZERANCODE    INTEGER,                           -- code shown in lists
  SQARDESC         VARCHAR(32),                       -- description of the choice lists
  SQARSDESC        VARCHAR(32),                       -- short description (period grids)
  SQARLDESC        VARCHAR(50),                       -- long description (forms, extraction)
  SQARMIUR         VARCHAR(10),                       -- ministry code of the qualification
  IQARORESERVIZIO  INTEGER,                           -- full-time weekly hours
  IDCTID           INTEGER      REFERENCES TDCT_CATPERSONALE (IDCTID)
);

-- Payment methods (3 bank, 5 post office).
CREATE TABLE TMPG_MODPAG (
  IMPGID    INTEGER      NOT NULL PRIMARY KEY,
  SMPGDESC  VARCHAR(60)
);

-- Banks.
CREATE TABLE TBAN_BANCHE (
  IBANID    INTEGER       NOT NULL PRIMARY KEY,
  SBANABI   VARCHAR(5)    NOT NULL,                   -- ABI code
  SBANDESC  VARCHAR(100)
);

-- Bank branches.
CREATE TABLE TSPR_SPORTELLI (
  ISPRID         INTEGER       NOT NULL PRIMARY KEY,
  IBANID         INTEGER       NOT NULL REFERENCES TBAN_BANCHE (IBANID),
  SSPRCAB        VARCHAR(5)    NOT NULL,              -- CAB code
  SSPRDESC       VARCHAR(100),
  SSPRINDIRIZZO  VARCHAR(100),
  ICOMID         INTEGER       REFERENCES TCOM_COMUNI (ICOMID)
);

CREATE INDEX IX_TSPR_IBANID ON TSPR_SPORTELLI (IBANID);

-- Kinds of address (2 = residence).
CREATE TABLE TLOC_LOCALIZZAZIONI (
  ILOCID    INTEGER      NOT NULL PRIMARY KEY,
  SLOCDESC  VARCHAR(60)
);

-- Contract (CCNL) pay tables.
CREATE TABLE TCCNT_TABELLE (
  ICCNTID      INTEGER       NOT NULL PRIMARY KEY,
  SCCNTDESC    VARCHAR(100)  NOT NULL,
  DCCNTINIZIO  DATE,                                  -- in force from
  DCCNTFINE    DATE                                   -- in force up to, NULL while current
);

-- Versions of a contract table (the rates in force from a date).
CREATE TABLE TCCNV_VERSIONI (
  ICCNVID      INTEGER       NOT NULL PRIMARY KEY,
  ICCNTID      INTEGER       NOT NULL REFERENCES TCCNT_TABELLE (ICCNTID),
  SCCNVDESC    VARCHAR(100),
  DCCNVINIZIO  DATE,
  DCCNVFINE    DATE
);

CREATE INDEX IX_TCCNV_ICCNTID ON TCCNV_VERSIONI (ICCNTID, DCCNVINIZIO);

-- Pay components: 10001 base salary, 10002 IIS, 10016 CIA, 10018 RPD, 10049 vacancy
-- allowance, 10071 vacancy allowance 118.
CREATE TABLE TCOMR_COMPONENTI (
  ICOMRID    INTEGER       NOT NULL PRIMARY KEY,
  SCOMRDESC  VARCHAR(100)
);

-- Seniority bands and percentages of a contract table per component: the band from
-- ICCNAANZIANITADA to ICCNAANZIANITAA years (the seniority class is ICCNAANZIANITADA), and for
-- the vacancy allowances their percentage of the base salary.
CREATE TABLE TCCNA_ANZIANITA (
  ICCNAID           INTEGER        NOT NULL PRIMARY KEY,
  ICCNTID           INTEGER        NOT NULL REFERENCES TCCNT_TABELLE (ICCNTID),
  ICOMRID           INTEGER        NOT NULL REFERENCES TCOMR_COMPONENTI (ICOMRID),
  IQARID            INTEGER        REFERENCES TQAR_QUALIFICHE (IQARID),  -- NULL = every qualification
  ICCNAANZIANITADA  INTEGER        NOT NULL DEFAULT 0,  -- years of seniority, from
  ICCNAANZIANITAA   INTEGER,                            -- years of seniority, up to
  SCCNADESC         VARCHAR(30),                        -- text of the band, for example 9-14
  FCCNAPERC         NUMERIC(18,4)                       -- percentage
);

CREATE INDEX IX_TCCNA_TAB ON TCCNA_ANZIANITA (ICCNTID, ICOMRID, ICCNAANZIANITADA);

-- Amounts of a contract table: one row per version, qualification, component and band.
-- Base salary and IIS are yearly amounts, RPD and CIA monthly.
CREATE TABLE TCCNL_IMPORTI (
  ICCNLID       INTEGER        NOT NULL PRIMARY KEY,
  ICCNTID       INTEGER        NOT NULL REFERENCES TCCNT_TABELLE (ICCNTID),
  ICCNVID       INTEGER        REFERENCES TCCNV_VERSIONI (ICCNVID),
  IQARID        INTEGER        NOT NULL REFERENCES TQAR_QUALIFICHE (IQARID),
  ICOMRID       INTEGER        NOT NULL REFERENCES TCOMR_COMPONENTI (ICOMRID),
  ICCNAID       INTEGER        REFERENCES TCCNA_ANZIANITA (ICCNAID),  -- seniority band
  FCCNLIMPORTO  NUMERIC(18,4)
);

CREATE INDEX IX_TCCNL_TAB ON TCCNL_IMPORTI (ICCNTID, ICCNVID, ICOMRID, IQARID);
CREATE INDEX IX_TCCNL_ICCNAID ON TCCNL_IMPORTI (ICCNAID);

-- Pension funds (complementary funds such as Fondo Scuola Espero).
CREATE TABLE TFPC_FONDI (
  IFPCID    INTEGER       NOT NULL PRIMARY KEY,
  SFPCDESC  VARCHAR(100)  NOT NULL
);

-- ============================================================================================
-- Absence codes of the forms (kept by Velmora) and absence kinds of the suite
-- ============================================================================================

-- Absence types of the institute (key 13 = code 13, Altre cause, the type of an unpaid absence
-- entered by hand without a type).
CREATE TABLE TTATF_TIPIASSENZA (
  ITATFID    INTEGER       NOT NULL PRIMARY KEY,
  STATFCOD   VARCHAR(2)    NOT NULL,                  -- code on the forms
  STATFDESC  VARCHAR(105)
);

CREATE UNIQUE INDEX UX_TTATF_COD ON TTATF_TIPIASSENZA (STATFCOD);

INSERT INTO TTATF_TIPIASSENZA (ITATFID, STATFCOD, STATFDESC) VALUES (13, '13', 'Altre cause');

-- Absence tags of the suite with the absence type reported for them.
CREATE TABLE TTAG_TAGASSENZE (
  ITAGID         INTEGER       NOT NULL PRIMARY KEY,
  STAGCOD        VARCHAR(10)   NOT NULL,
  STAGDESC       VARCHAR(100),
  STAGCODASSDIS  VARCHAR(10),
  ILOCKED        INTEGER       DEFAULT 0,             -- above 0: tag of the suite, drawn in red
  ITATFID        INTEGER       REFERENCES TTATF_TIPIASSENZA (ITATFID)
);

-- Absence kinds of the suite (staff register and payroll): pay percentage, calculation type
-- (2 = strike hours, 6 = unpaid leave) and tag.
CREATE TABLE TACO_CAUSALIASSENZA (
  ITACOID             INTEGER        NOT NULL PRIMARY KEY,
  STACOCOD            VARCHAR(10)    NOT NULL,
  STACODESC           VARCHAR(100),
  FTACOPERCSTIPENDIO  NUMERIC(18,4),                  -- pay percentage during the absence
  ITACOTIPOCALCOLO    INTEGER,
  ITAGID              INTEGER        REFERENCES TTAG_TAGASSENZE (ITAGID)
);

-- ============================================================================================
-- Suite: staff register, employment records, services, absences
-- ============================================================================================

-- Persons of the staff register (employees and heirs).
CREATE TABLE TANA_ANAGRAFE (
  IANAID              INTEGER       NOT NULL PRIMARY KEY,
  SANACODFISCALE      VARCHAR(16),
  SANACOGNOME         VARCHAR(60)   NOT NULL,
  SANANOME            VARCHAR(60)   NOT NULL,
  SANACOGNOMENOME     VARCHAR(121),                   -- surname and name as shown
  SANACOGNOMENOMEIDX  VARCHAR(121),                   -- sort key of surname and name
  SANASESSO           VARCHAR(1),                     -- M or F
  DANANASCITA         DATE,
  IANACOMNAS          INTEGER       REFERENCES TCOM_COMUNI (ICOMID),  -- town of birth
  IANASTANAS          INTEGER       REFERENCES TSTA_STATI (ISTAID),   -- state of birth, abroad
  SANACAGCODE         VARCHAR(10)                     -- register code, a number as text
);

CREATE INDEX IX_TANA_CODFISCALE ON TANA_ANAGRAFE (SANACODFISCALE);
CREATE INDEX IX_TANA_COGNOMENOME ON TANA_ANAGRAFE (SANACOGNOMENOMEIDX);

-- Addresses of a person (ILOCID 2 = residence).
CREATE TABLE TABT_ABITAZIONI (
  IABTID         INTEGER       NOT NULL PRIMARY KEY,
  IANAID         INTEGER       NOT NULL REFERENCES TANA_ANAGRAFE (IANAID),
  ILOCID         INTEGER       NOT NULL REFERENCES TLOC_LOCALIZZAZIONI (ILOCID),
  SABTINDIRIZZO  VARCHAR(100),
  SCAPVALUE      VARCHAR(5),                          -- postcode
  ICOMID         INTEGER       REFERENCES TCOM_COMUNI (ICOMID)
);

CREATE INDEX IX_TABT_IANAID ON TABT_ABITAZIONI (IANAID, ILOCID);

-- Telephone numbers of a person (the lowest key is the main one).
CREATE TABLE TTEL_TELEFONI (
  ITELID        INTEGER      NOT NULL PRIMARY KEY,
  IANAID        INTEGER      NOT NULL REFERENCES TANA_ANAGRAFE (IANAID),
  STELTELEFONO  VARCHAR(20)  NOT NULL,
  STELDESC      VARCHAR(30)                           -- kind, for example Cellulare
);

CREATE INDEX IX_TTEL_IANAID ON TTEL_TELEFONI (IANAID);

-- E-mail addresses of a person (the lowest key is the main one).
CREATE TABLE TEML_EMAIL (
  IEMLID     INTEGER       NOT NULL PRIMARY KEY,
  IANAID     INTEGER       NOT NULL REFERENCES TANA_ANAGRAFE (IANAID),
  SEMLEMAIL  VARCHAR(100)  NOT NULL
);

CREATE INDEX IX_TEML_IANAID ON TEML_EMAIL (IANAID);

-- Employment records: one per person, financial year and school, with the payment data.
CREATE TABLE TACOM_RAPPORTI (
  IACOMID        INTEGER      NOT NULL PRIMARY KEY,
  IANAID         INTEGER      NOT NULL REFERENCES TANA_ANAGRAFE (IANAID),
  IANFID         INTEGER      NOT NULL REFERENCES TANF_ANNIFINANZ (IANFID),
  IDWGID         INTEGER      NOT NULL REFERENCES TDWG_ISTITUTI (IDWGID),
  DACOMINIRAPP   DATE,                                -- start of the relationship
  DACOMFINERAPP  DATE,                                -- end of the relationship
  IQARID         INTEGER      REFERENCES TQAR_QUALIFICHE (IQARID),
  ITNOID         INTEGER      REFERENCES TTNO_POSGIURIDICHE (ITNOID),
  ICALID         INTEGER      REFERENCES TCAL_CATEGORIE (ICALID),
  ISTABID        INTEGER,                             -- state of the record, 1 = in service
  IMPGID         INTEGER      REFERENCES TMPG_MODPAG (IMPGID),
  ISPRID         INTEGER      REFERENCES TSPR_SPORTELLI (ISPRID),
  SACOMNUMCC     VARCHAR(20),                         -- account number
  SACOMCIN       VARCHAR(1),                          -- national check character
  SACOMCININT    VARCHAR(2),                          -- IBAN check digits
  SACOMSTATO     VARCHAR(2)                           -- IBAN country code
);

CREATE INDEX IX_TACOM_IANAID ON TACOM_RAPPORTI (IANAID, IANFID);
CREATE INDEX IX_TACOM_ANNO ON TACOM_RAPPORTI (IANFID, IDWGID);

-- Services of the staff register. INIZIORETR and FINERETR of the extraction are
-- DSERINIZIORETR and DSERFINERETR, the days that count for the TFR.
CREATE TABLE TSER_SERVIZI (
  ISERID           INTEGER       NOT NULL PRIMARY KEY,
  IANAID           INTEGER       NOT NULL REFERENCES TANA_ANAGRAFE (IANAID),
  IDWGID           INTEGER       REFERENCES TDWG_ISTITUTI (IDWGID),
  IQARID           INTEGER       REFERENCES TQAR_QUALIFICHE (IQARID),  -- NULL is reported
  ITNOID           INTEGER       REFERENCES TTNO_POSGIURIDICHE (ITNOID),
  DSERINIZIO       DATE          NOT NULL,            -- recorded start
  DSERFINE         DATE,                              -- recorded end
  DSERINIZIORETR   DATE,
  DSERFINERETR     DATE,
  FSERORECOMPLESS  NUMERIC(9,4),                      -- weekly hours of service
  FSERORECATTEDRA  NUMERIC(9,4),                      -- weekly hours of a full post
  SSERPROTNOM      VARCHAR(15),                       -- number of the appointment act
  DSERDATANOM      DATE                               -- date of the appointment act
);

CREATE INDEX IX_TSER_IANAID ON TSER_SERVIZI (IANAID, DSERFINERETR);
CREATE INDEX IX_TSER_IDWGID ON TSER_SERVIZI (IDWGID, DSERFINERETR);

-- Absences of the staff register.
CREATE TABLE TASS_ASSENZE (
  IASSID      INTEGER  NOT NULL PRIMARY KEY,
  IANAID      INTEGER  NOT NULL REFERENCES TANA_ANAGRAFE (IANAID),
  ITACOID     INTEGER  NOT NULL REFERENCES TACO_CAUSALIASSENZA (ITACOID),
  DASSINIZIO  DATE     NOT NULL,
  DASSFINE    DATE     NOT NULL
);

CREATE INDEX IX_TASS_IANAID ON TASS_ASSENZE (IANAID, DASSINIZIO);

-- Memberships of complementary pension funds.
CREATE TABLE TAFP_ADESIONI (
  IAFPID             INTEGER  NOT NULL PRIMARY KEY,
  IANAID             INTEGER  NOT NULL REFERENCES TANA_ANAGRAFE (IANAID),
  IFPCID             INTEGER  NOT NULL REFERENCES TFPC_FONDI (IFPCID),
  DAFPADESIONE       DATE,                            -- membership date
  DAFPINIZIORAPP     DATE,                            -- start of the relationship known to the fund
  DAFPCESSAZIONE     DATE,
  DAFPSOSPENSIONE    DATE,
  DAFPRIATTIVAZIONE  DATE
);

CREATE INDEX IX_TAFP_IANAID ON TAFP_ADESIONI (IANAID);

-- ============================================================================================
-- Suite: fees, registrations, paid periods and their absences
-- ============================================================================================

-- Fee sections (10001 = fundamental pay).
CREATE TABLE TCOS_SEZIONI (
  ICOSID    INTEGER       NOT NULL PRIMARY KEY,
  SCOSDESC  VARCHAR(100)
);

-- Fee types. ICOTFONDAMENTALE: 1 fundamental, 2 collaborators, 3 additional fees.
CREATE TABLE TCOT_COMPENSI (
  ICOTID            INTEGER       NOT NULL PRIMARY KEY,
  SCOTSDESC         VARCHAR(20)   NOT NULL,
  SCOTLDESC         VARCHAR(100),
  ICOSID            INTEGER       REFERENCES TCOS_SEZIONI (ICOSID),
  ICOTFONDAMENTALE  INTEGER
);

-- Registrations: one payment run of a fee type in a month of a financial year at a school.
CREATE TABLE TREGS_REGISTRAZIONI (
  IREGSID    INTEGER       NOT NULL PRIMARY KEY,
  IANFID     INTEGER       NOT NULL REFERENCES TANF_ANNIFINANZ (IANFID),
  IDWGID     INTEGER       NOT NULL REFERENCES TDWG_ISTITUTI (IDWGID),
  IMESID     INTEGER       NOT NULL REFERENCES TMES_MESI (IMESID),
  ICOTID     INTEGER       NOT NULL REFERENCES TCOT_COMPENSI (ICOTID),
  DREGSDATA  DATE,
  SREGSDESC  VARCHAR(100)
);

CREATE INDEX IX_TREGS_ANNO ON TREGS_REGISTRAZIONI (IANFID, IDWGID, ICOTID, IMESID);

-- Paid periods of an employment record, month of payment and fee type.
CREATE TABLE TVAPE_PERIODIPAGATI (
  IVAPEID           INTEGER   NOT NULL PRIMARY KEY,
  IACOMID           INTEGER   NOT NULL REFERENCES TACOM_RAPPORTI (IACOMID),
  IREGSID           INTEGER   REFERENCES TREGS_REGISTRAZIONI (IREGSID),
  ICOTID            INTEGER   NOT NULL REFERENCES TCOT_COMPENSI (ICOTID),
  IMESID            INTEGER   NOT NULL REFERENCES TMES_MESI (IMESID),
  IQARID            INTEGER   REFERENCES TQAR_QUALIFICHE (IQARID),
  DVAPEINIZIO       DATE      NOT NULL,
  DVAPEFINE         DATE      NOT NULL,
  IVAPEORESERVIZIO  INTEGER,                          -- weekly service in minutes
  IVAPEOREPREVISTE  INTEGER,                          -- full-time weekly hours
  LVAPEPARTTIME     SMALLINT  DEFAULT 0,
  IVAPEGIORNI       INTEGER,                          -- days of the paid period
  LVAPEEXPTFR       SMALLINT  DEFAULT 0               -- 1 = exported to a TFR declaration
);

CREATE INDEX IX_TVAPE_IACOMID ON TVAPE_PERIODIPAGATI (IACOMID, IMESID);
CREATE INDEX IX_TVAPE_COMPENSO ON TVAPE_PERIODIPAGATI (ICOTID, IMESID);
CREATE INDEX IX_TVAPE_IREGSID ON TVAPE_PERIODIPAGATI (IREGSID);

-- Absences inside a paid period.
CREATE TABLE TVARD_ASSENZEPAGATE (
  IVARDID         INTEGER  NOT NULL PRIMARY KEY,
  IVAPEID         INTEGER  NOT NULL REFERENCES TVAPE_PERIODIPAGATI (IVAPEID),
  ITACOID         INTEGER  NOT NULL REFERENCES TACO_CAUSALIASSENZA (ITACOID),
  DVARDINIZIO     DATE,
  DVARDFINE       DATE,
  IVARDGIORNIORE  INTEGER                             -- days of the absence
);

CREATE INDEX IX_TVARD_IVAPEID ON TVARD_ASSENZEPAGATE (IVAPEID);

-- ============================================================================================
-- Suite: tables touched only by the start-up repairs
-- ============================================================================================

-- Withholdings of the payroll (codes 14 and 15 are repaired at start-up).
CREATE TABLE TVARR_VARRITENUTE (
  IVARRID             INTEGER        NOT NULL PRIMARY KEY,
  IVAPEID             INTEGER,                        -- paid period the withholding belongs to
  IRICEID             INTEGER        NOT NULL,        -- withholding code
  FVARRIMPONIBILEDIP  NUMERIC(18,4),                  -- taxable amount, employee share
  FVARRPERCIMPDIP     NUMERIC(18,4),                  -- percentage, employee share
  FVARRRITDIP         NUMERIC(18,4),                  -- amount withheld, employee share
  FVARRIMPONIBILEAMM  NUMERIC(18,4),                  -- taxable amount, administration share
  FVARRPERCIMPAMM     NUMERIC(18,4),
  FVARRRITAMM         NUMERIC(18,4)
);

CREATE INDEX IX_TVARR_IRICEID ON TVARR_VARRITENUTE (IRICEID);

-- Import structures of fiscal data (structure 13 is repaired at start-up).
CREATE TABLE TCDS_STRUTTURA (
  ICDSID        INTEGER        NOT NULL PRIMARY KEY,
  SCDSDESC      VARCHAR(100),
  SCDSFIELDMAP  VARCHAR(1000),                        -- map of the imported columns
  ICDSRIGO      INTEGER                               -- number of rows
);

-- Rows of imported fiscal data.
CREATE TABLE TFIS_DATIFISCALI (
  IFISID      INTEGER        NOT NULL PRIMARY KEY,
  ICDSID      INTEGER        NOT NULL REFERENCES TCDS_STRUTTURA (ICDSID),
  IFISRIGO    INTEGER,                                -- row number
  SFISVALORE  VARCHAR(1000)
);

CREATE INDEX IX_TFIS_ICDSID ON TFIS_DATIFISCALI (ICDSID);

-- Fiscal register of imported persons.
CREATE TABLE TAFI_ANAFISCALE (
  IAFIID          INTEGER      NOT NULL PRIMARY KEY,
  SAFICODFISCALE  VARCHAR(16),
  SAFICOGNOME     VARCHAR(60),
  SAFINOME        VARCHAR(60),
  SAFICODFISSOST  VARCHAR(16),                        -- fiscal code of the withholding agent
  SAFIGRUPPOANA   VARCHAR(60)
);

-- Funds of the yearly certification.
CREATE TABLE TCUFO_FONDICU (
  ICUFOID          INTEGER       NOT NULL PRIMARY KEY,
  SCUFODESC        VARCHAR(100),
  SCUFOCODFISCALE  VARCHAR(16),
  ICUFOTIPOSCUOLA  INTEGER                            -- school type, 1 after the repair
);

-- ============================================================================================
-- Velmora: declarations, periods, qualifications, telematic files, redemptions
-- ============================================================================================

-- Register of telematic files. Deleting a file frees its declarations (ITFRTID set to NULL).
CREATE TABLE TTFRT_TELEMATICO (
  ITFRTID           INTEGER      NOT NULL PRIMARY KEY,  -- key from TYGEN
  STFRTNOMEFILEEXP  VARCHAR(20)  NOT NULL,              -- IS + year digit + month + progressive
  STFRVERSIONE      VARCHAR(8),                         -- layout version, yyyymmdd
  BTFRTFILEEXP      BLOB,                               -- the lines of the file
  DTFRTCREAZIONE    DATE         DEFAULT CURRENT_DATE,  -- creation day, see the README
  DTFRTINVIO        DATE,                               -- sending day, NULL = not sent
  STFRTPROTOCOLLO   VARCHAR(30)                         -- protocol of the sending
);

CREATE UNIQUE INDEX UX_TTFRT_NOME ON TTFRT_TELEMATICO (STFRTNOMEFILEEXP);

-- Declaration headers. BTFRDIC holds the detail record as a data packet.
CREATE TABLE TTFR_DIC (
  ITFRID        INTEGER     NOT NULL PRIMARY KEY,     -- key from TYGEN
  IANAID        INTEGER     NOT NULL REFERENCES TANA_ANAGRAFE (IANAID),
  ITFR1_2       INTEGER     NOT NULL CHECK (ITFR1_2 IN (1, 2)),
  DTFRDAL       DATE,                                 -- start of the relationship
  DTFRAL        DATE,                                 -- end of the relationship
  DTFRUTILEDAL  DATE,                                 -- useful period, from
  DTFRUTILEAL   DATE,                                 -- useful period, to
  STFRORIGINE   VARCHAR(1),                           -- P, I or C
  BTFRDIC       BLOB,
  LTFRCARTACEO  SMALLINT    DEFAULT 0 CHECK (LTFRCARTACEO IN (0, 1)),
  ITFRTID       INTEGER     REFERENCES TTFRT_TELEMATICO (ITFRTID) ON DELETE SET NULL
);

CREATE INDEX IX_TTFR_IANAID ON TTFR_DIC (IANAID, DTFRUTILEDAL);
CREATE INDEX IX_TTFR_ITFRTID ON TTFR_DIC (ITFRTID);
CREATE INDEX IX_TTFR_MODELLO ON TTFR_DIC (ITFR1_2, DTFRAL);

-- Period rows of a declaration: parts of one month each.
CREATE TABLE TTFRP_PERIODI (
  ITFRPID             INTEGER        NOT NULL PRIMARY KEY,  -- key from TYGEN
  ITFRID              INTEGER        NOT NULL REFERENCES TTFR_DIC (ITFRID) ON DELETE CASCADE,
  DTFRPDAL            DATE,
  DTFRPAL             DATE,
  ANNO                INTEGER,
  IMESID              INTEGER,
  GIORNI              INTEGER,                        -- days after the 30-day rule
  ASSENZE             INTEGER,                        -- unpaid absence days carried by the row
  ORE                 INTEGER,                        -- weekly hours, ITFRPORE / 60 rounded
  IQARID              INTEGER,                        -- principal qualification
  ITFRPORE            INTEGER,                        -- weekly service minutes
  ITFRPORERPD         INTEGER,                        -- of them counting for RPD
  ITFRPORECIA         INTEGER,                        -- of them counting for CIA
  ITFRPSUORE          INTEGER,                        -- full-time weekly hours
  STFRPASSPRES        VARCHAR(1),                     -- P service, A absence
  STFRPRETRIBUITO     VARCHAR(1),                     -- S paid, N unpaid
  FTFRPPERCSTIPENDIO  NUMERIC(18,4),                  -- pay percentage of an absence
  STFRPCODASS         VARCHAR(2),                     -- code of an unpaid absence
  FTFRPSTIPENDIO      NUMERIC(18,4),
  FTFRPIIS            NUMERIC(18,4),
  FTFRPRPDCIA         NUMERIC(18,4),
  FTFRP13MA           NUMERIC(18,4),
  FTFRPALTREIND       NUMERIC(18,4)                   -- other allowances, entered by hand
);

CREATE INDEX IX_TTFRP_ITFRID ON TTFRP_PERIODI (ITFRID, DTFRPDAL);

-- Further qualifications of a period row.
CREATE TABLE TTFRQ_QUALPER (
  ITFRQID      INTEGER  NOT NULL PRIMARY KEY,         -- key from TYGEN
  ITFRPID      INTEGER  NOT NULL REFERENCES TTFRP_PERIODI (ITFRPID) ON DELETE CASCADE,
  IQARID       INTEGER,
  ITFRQORE     INTEGER,                               -- weekly minutes
  ITFRQORERPD  INTEGER,
  ITFRQORECIA  INTEGER,
  ITFRQSUORE   INTEGER                                -- full-time weekly hours
);

CREATE INDEX IX_TTFRQ_ITFRPID ON TTFRQ_QUALPER (ITFRPID);

-- Redemptions of a TFR1 declaration. Months are the Italian month names in upper case.
CREATE TABLE TRIS_RISCATTI (
  IRISID            INTEGER        NOT NULL PRIMARY KEY,  -- key from TYGEN
  ITFRID            INTEGER        NOT NULL REFERENCES TTFR_DIC (ITFRID) ON DELETE CASCADE,
  DRISDAL           DATE           NOT NULL,          -- redeemed period, from
  DRISAL            DATE           NOT NULL,          -- redeemed period, to
  IRISPOSNUM        VARCHAR(20),                      -- position number, as written on the act (123/2001)
  IRISDELNUM        VARCHAR(20),                      -- resolution number, as written on the act
  DRISDELDATA       DATE,                             -- resolution date
  IRISRATENUM       INTEGER,                          -- number of instalments
  LRIS1RATATRA      SMALLINT       DEFAULT 0,         -- first instalment withheld
  SRIS1RATAMESE     VARCHAR(10),
  IRIS1RATAANNO     INTEGER,
  LRISULTRATATRA    SMALLINT       DEFAULT 0,         -- last instalment withheld
  SRISULTRATAMESE   VARCHAR(10),
  IRISULTRATAANNO   INTEGER,
  IRISTOTNRRATE     INTEGER,                          -- instalments paid in total
  FRISCOMPL         NUMERIC(18,4),                    -- their amount
  LRISNOPAGESO      SMALLINT       DEFAULT 0,         -- unpaid: exemption asked
  LRISNOPAGCESSSRV  SMALLINT       DEFAULT 0,         -- unpaid: end of service
  LRISRATEINTERR    SMALLINT       DEFAULT 0,         -- payment interrupted
  SRISINTERRDESC    VARCHAR(150),
  SRISRIPRMESE      VARCHAR(10),                      -- resumed in
  IRISRIPRANNO      INTEGER,
  SRISPROSMESE      VARCHAR(10),                      -- continued up to
  IRISPROSANNO      INTEGER,
  IRIS2PRATENUM     INTEGER,                          -- instalments of the second period
  FRIS2PCOMPL       NUMERIC(18,4),
  LRISNOTRATT       SMALLINT       DEFAULT 0,         -- nothing withheld
  SRISNOTRATTDESC   VARCHAR(150),
  LRISPAGUNSOL      SMALLINT       DEFAULT 0,         -- paid in one sum
  DRISPAGUNSOLDATA  DATE,
  FRISCCPEURO       NUMERIC(18,4)                     -- amount on the postal account
);

CREATE INDEX IX_TRIS_ITFRID ON TRIS_RISCATTI (ITFRID);

-- ============================================================================================
-- Velmora: data entered by hand with the data integration tool
-- ============================================================================================

-- Services entered by hand.
CREATE TABLE TTFRS_SERVIZI (
  ITFRSID           INTEGER       NOT NULL PRIMARY KEY,  -- key from TYGEN
  IANAID            INTEGER       NOT NULL REFERENCES TANA_ANAGRAFE (IANAID),
  IQARID            INTEGER       NOT NULL REFERENCES TQAR_QUALIFICHE (IQARID),
  ITNOID            INTEGER       NOT NULL REFERENCES TTNO_POSGIURIDICHE (ITNOID),
  DTFRSINIZIO       DATE          NOT NULL,
  DTFRSFINE         DATE          NOT NULL,
  FTFRSORECOMPLESS  NUMERIC(9,4)  NOT NULL,           -- weekly hours
  FTFRSORECATTEDRA  NUMERIC(9,4)  NOT NULL            -- weekly hours of a full post
);

CREATE INDEX IX_TTFRS_IANAID ON TTFRS_SERVIZI (IANAID, DTFRSFINE);

-- Absences entered by hand. A paid absence (ITFRAPERC 1 or more) has no type.
CREATE TABLE TTFRA_ASSENZE (
  ITFRAID      INTEGER  NOT NULL PRIMARY KEY,         -- key from TYGEN
  IANAID       INTEGER  NOT NULL REFERENCES TANA_ANAGRAFE (IANAID),
  DTFRAINIZIO  DATE     NOT NULL,
  DTFRAFINE    DATE     NOT NULL,
  ITFRAPERC    INTEGER,                               -- pay percentage during the absence
  ITATFID      INTEGER  REFERENCES TTATF_TIPIASSENZA (ITATFID)
);

CREATE INDEX IX_TTFRA_IANAID ON TTFRA_ASSENZE (IANAID, DTFRAINIZIO);

-- Seniority steps: from DTFRZDA (first day of a month) the class ITFRZANZIANITA (the number in
-- front of the hyphen of STFRZANZIANITA) and ITFRZAUMBIENNALI biennial increments.
CREATE TABLE TTFRZ_ANZIANITA (
  ITFRZID           INTEGER      NOT NULL PRIMARY KEY,  -- key from TYGEN
  IANAID            INTEGER      NOT NULL REFERENCES TANA_ANAGRAFE (IANAID),
  DTFRZDA           DATE         NOT NULL,
  ITFRZANZIANITA    INTEGER      NOT NULL DEFAULT 0,
  STFRZANZIANITA    VARCHAR(30),
  ITFRZAUMBIENNALI  INTEGER      DEFAULT 0
);

CREATE INDEX IX_TTFRZ_IANAID ON TTFRZ_ANZIANITA (IANAID, DTFRZDA);
