#include "lib/Schema.h"
#include "lib/Dialect.h"
#include "platform/core/Names.h"

#include <QHash>
#include <QMutex>
#include <QRegularExpression>

namespace brisel::server {

namespace {

QList<TableDef> buildTables()
{
    QList<TableDef> t;

    // Companies.
    t.append({.name = QStringLiteral("GN_EMPRE"), .ddl = QStringLiteral(R"(CREATE TABLE GN_EMPRE (
  COD_EMPR SMALLINT NOT NULL,
  NOM_EMPR CHAR(80),
  INI_EMPR CHAR(10),
  DIR_EMPR VARCHAR(100),
  NIT_EMPR NUMERIC(15,0),
  RIF_EMPR VARCHAR(20),
  NUM_SEGU VARCHAR(20),
  NUM_INCE VARCHAR(20),
  TEL_EMPR VARCHAR(30),
  PAI_EMPR SMALLINT,
  TIP_ENTI VARCHAR(10),
  BAS_DATO VARCHAR(30),
  COD_LANG SMALLINT,
  COD_MONE SMALLINT,
  EMP_DEFA CHAR(1),
  BMP_REPO BLOB,
  SER_CORR VARCHAR(100),
  PUE_RTOC INTEGER,
  USA_ESSL CHAR(1),
  USA_EXCH CHAR(1),
  USA_ETLS CHAR(1),
  USA_GMAI CHAR(1),
  VER_TLSS INTEGER,
  UNI_DADE VARCHAR(30),
  UNI_DADS VARCHAR(30),
  CEN_TAVO VARCHAR(30),
  TER_MINA VARCHAR(30),
  FOR_CTVO VARCHAR(10),
  ACT_USUA VARCHAR(30),
  ACT_HORA TIMESTAMP,
  ACT_ESTA CHAR(1),
  PRIMARY KEY (COD_EMPR)))")});

    // Users. Their passwords live in GN_CLAVE, out of the clients' reach.
    t.append({.name = QStringLiteral("GN_USUAR"), .ddl = QStringLiteral(R"(CREATE TABLE GN_USUAR (
  COD_USUA VARCHAR(30) NOT NULL,
  NOM_USUA VARCHAR(80),
  TIP_USUA CHAR(1) NOT NULL,
  EST_USUA CHAR(1) NOT NULL,
  MEN_BLOQ VARCHAR(200),
  USU_MBOX VARCHAR(200),
  PAS_MBOX VARCHAR(200),
  COD_LANG SMALLINT,
  ACT_USUA VARCHAR(30),
  ACT_HORA TIMESTAMP,
  ACT_ESTA CHAR(1),
  PRIMARY KEY (COD_USUA)))"), .clientReadOnly = true, .secretColumns = {QStringLiteral("PAS_MBOX")},
              // a user is found as typed at every log-in and by the forms' language look-up
              .indexes = {QStringLiteral("CREATE INDEX IF NOT EXISTS GN_USUAR_UPPE ON GN_USUAR (UPPER(COD_USUA))")}});

    // Companies of a user.
    t.append({.name = QStringLiteral("GN_UEMPR"), .ddl = QStringLiteral(R"(CREATE TABLE GN_UEMPR (
  COD_USUA VARCHAR(30) NOT NULL,
  COD_EMPR SMALLINT NOT NULL,
  ACT_USUA VARCHAR(30),
  ACT_HORA TIMESTAMP,
  ACT_ESTA CHAR(1),
  PRIMARY KEY (COD_USUA, COD_EMPR)))"), .clientReadOnly = true});

    // Rights of a user on a program ("*": every program without a row of its own).
    t.append({.name = QStringLiteral("GN_PERMI"), .ddl = QStringLiteral(R"(CREATE TABLE GN_PERMI (
  COD_USUA VARCHAR(30) NOT NULL,
  COD_PROG VARCHAR(30) NOT NULL,
  PER_MODI CHAR(1) NOT NULL,
  PER_ADIC CHAR(1) NOT NULL,
  PER_BORR CHAR(1) NOT NULL,
  PER_CONS CHAR(1) NOT NULL,
  PER_REPO CHAR(1) NOT NULL,
  PER_ACRE CHAR(1) NOT NULL,
  PER_ACGE CHAR(1) NOT NULL,
  PER_BORE CHAR(1) NOT NULL,
  PER_BOGE CHAR(1) NOT NULL,
  ACT_USUA VARCHAR(30),
  ACT_HORA TIMESTAMP,
  ACT_ESTA CHAR(1),
  PRIMARY KEY (COD_USUA, COD_PROG)))"), .clientReadOnly = true});

    // Web-service addresses per company and kind.
    t.append({.name = QStringLiteral("GN_WEBSE"), .ddl = QStringLiteral(R"(CREATE TABLE GN_WEBSE (
  COD_EMPR SMALLINT NOT NULL,
  TIP_SERV CHAR(3) NOT NULL,
  WES_URLU VARCHAR(255),
  WES_WSDL CHAR(100),
  WES_SERV CHAR(100),
  WES_PEUR CHAR(100),
  BDE_SERV VARCHAR(50),
  BDE_NOBD VARCHAR(50),
  BDE_USER VARCHAR(50),
  BDE_PASS VARCHAR(50),
  BDE_MOTO CHAR(1),
  CAS_CONT INTEGER,
  EMP_CODA VARCHAR(32),
  MAN_CONT CHAR(1),
  MAN_PROX CHAR(1),
  RUT_CONT VARCHAR(255),
  DIR_PROX VARCHAR(255),
  ACT_USUA VARCHAR(30),
  ACT_HORA TIMESTAMP,
  ACT_ESTA CHAR(1),
  PRIMARY KEY (COD_EMPR, TIP_SERV)))")});

    // Audit rows of edited and deleted records, written by column name; the group operations leave the
    // employee column out.
    // LOG_TABL holds the table text of a group statement (all its tables and aliases), not one name.
    t.append({.name = QStringLiteral("GN_LOGBO"), .ddl = QStringLiteral(R"(CREATE TABLE GN_LOGBO (
  LOG_TIPO CHAR(1),
  LOG_USUA VARCHAR(30),
  LOG_FECH TIMESTAMP,
  LOG_TABL VARCHAR(2000),
  LOG_REGI TEXT,
  LOG_IPDI VARCHAR(40),
  LOG_TERM VARCHAR(100),
  COD_EMPL NUMERIC(15,0)))"),
              .indexes = {QStringLiteral("CREATE INDEX IF NOT EXISTS GN_LOGBO_FECH ON GN_LOGBO (LOG_FECH)")}});

    // One row per changed field of an edited record, and one per deleted record, written by column
    // name; the record text and the values are as long as the record makes them.
    t.append({.name = QStringLiteral("GN_LOGCA"), .ddl = QStringLiteral(R"(CREATE TABLE GN_LOGCA (
  LOG_TIPO CHAR(1),
  LOG_USUA VARCHAR(30),
  LOG_FECH TIMESTAMP,
  LOG_TABL VARCHAR(60),
  LOG_REGI TEXT,
  LOG_IPDI VARCHAR(40),
  LOG_TERM VARCHAR(100),
  LOG_EMPL NUMERIC(15,0),
  TIP_IMPA CHAR(1),
  LOG_CAMP VARCHAR(60),
  VAL_INIC TEXT,
  VAL_FINA TEXT))"),
              .indexes = {QStringLiteral("CREATE INDEX IF NOT EXISTS GN_LOGCA_TABL ON GN_LOGCA (LOG_TABL, LOG_FECH)")}});

    // Whose changes raise alerts: a user's changes of a field in a program. The client matches the
    // three values exactly, so they are kept without padding.
    t.append({.name = QStringLiteral("GN_PRONC"), .ddl = QStringLiteral(R"(CREATE TABLE GN_PRONC (
  COD_USUA VARCHAR(30) NOT NULL,
  COD_PROG VARCHAR(30) NOT NULL,
  COD_CAMP VARCHAR(60) NOT NULL,
  ACT_USUA VARCHAR(30),
  ACT_HORA TIMESTAMP,
  ACT_ESTA CHAR(1),
  PRIMARY KEY (COD_USUA, COD_PROG, COD_CAMP)))")});

    // Counters the client keeps per company and table. The key stops two first calls for one table
    // from both inserting a row; the client's insert names no columns, so they stay in this order.
    t.append({.name = QStringLiteral("GN_CORMT"), .ddl = QStringLiteral(R"(CREATE TABLE GN_CORMT (
  COD_EMPR INTEGER NOT NULL,
  NOM_TABL VARCHAR(60) NOT NULL,
  RMT_MAXI INTEGER))"),
              .indexes = {QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS GN_CORMT_LLAVE ON GN_CORMT (COD_EMPR, NOM_TABL)")}});

    // Currencies (a company's COD_MONE).
    t.append({.name = QStringLiteral("GN_MONED"), .ddl = QStringLiteral(R"(CREATE TABLE GN_MONED (
  COD_MONE SMALLINT NOT NULL,
  NOM_MONE VARCHAR(40),
  INI_MONE VARCHAR(10),
  SIM_MONE VARCHAR(10),
  ACT_USUA VARCHAR(30),
  ACT_HORA TIMESTAMP,
  ACT_ESTA CHAR(1),
  PRIMARY KEY (COD_MONE)))")});

    // Countries and the political division.
    t.append({.name = QStringLiteral("GN_PAISE"), .ddl = QStringLiteral(R"(CREATE TABLE GN_PAISE (
  COD_PAIS SMALLINT NOT NULL,
  NOM_PAIS CHAR(40),
  ABR_PAIS VARCHAR(10),
  IND_PAIS VARCHAR(10),
  COD_MONE SMALLINT,
  ACT_USUA VARCHAR(30),
  ACT_HORA TIMESTAMP,
  ACT_ESTA CHAR(1),
  PRIMARY KEY (COD_PAIS)))")});
    t.append({.name = QStringLiteral("GN_DIVIP"), .ddl = QStringLiteral(R"(CREATE TABLE GN_DIVIP (
  COD_PAIS SMALLINT NOT NULL,
  COD_DPTO SMALLINT NOT NULL,
  COD_MPIO SMALLINT NOT NULL,
  COD_LOCA SMALLINT NOT NULL,
  NOM_MPIO CHAR(30),
  PRIMARY KEY (COD_PAIS, COD_DPTO, COD_MPIO, COD_LOCA)))")});

    // Variable flags of the programs: a value per flag code, company (0 = every company) and
    // country (0 = every country).
    t.append({.name = QStringLiteral("GN_TALFL"), .ddl = QStringLiteral(R"(CREATE TABLE GN_TALFL (
  COD_VARI VARCHAR(8) NOT NULL,
  DES_VARI TEXT,
  VAL_VARI VARCHAR(20),
  EMP_VARI SMALLINT NOT NULL,
  PAI_VARI SMALLINT NOT NULL,
  PRIMARY KEY (COD_VARI, EMP_VARI, PAI_VARI)))")});

    // The variable flags each program reads (the codes of GN_TALFL it uses).
    t.append({.name = QStringLiteral("GN_DTALF"), .ddl = QStringLiteral(R"(CREATE TABLE GN_DTALF (
  COD_PROG VARCHAR(10) NOT NULL,
  COD_VARI VARCHAR(8) NOT NULL,
  PRIMARY KEY (COD_PROG, COD_VARI)))"),
              .indexes = {QStringLiteral("CREATE INDEX IF NOT EXISTS GN_DTALF_PROG ON GN_DTALF (UPPER(LTRIM(RTRIM(COD_PROG))))")}});

    // Organisation trees of a company, their positions (parent by RMT_ANTE, 0 at the top) and the
    // level names the positions carry.
    t.append({.name = QStringLiteral("GN_ARBOL"), .ddl = QStringLiteral(R"(CREATE TABLE GN_ARBOL (
  COD_EMPR SMALLINT NOT NULL,
  COD_ARBO SMALLINT NOT NULL,
  IDE_ARBO CHAR(2) NOT NULL,
  NOM_ARBO CHAR(40),
  CAN_NIVE SMALLINT,
  CAP_FIJA CHAR(1),
  PRIMARY KEY (COD_EMPR, COD_ARBO, IDE_ARBO)))")});
    t.append({.name = QStringLiteral("GN_ANIVE"), .ddl = QStringLiteral(R"(CREATE TABLE GN_ANIVE (
  COD_EMPR SMALLINT NOT NULL,
  COD_ARBO SMALLINT NOT NULL,
  IDE_ARBO CHAR(2) NOT NULL,
  RMT_ANIV INTEGER NOT NULL,
  RMT_ANTE INTEGER NOT NULL,
  NUM_NIVE SMALLINT NOT NULL,
  COD_NIVE SMALLINT NOT NULL,
  IDE_NIVE INTEGER NOT NULL,
  PER_MOVI CHAR(1),
  EST_ACTI CHAR(1),
  PRIMARY KEY (COD_EMPR, RMT_ANIV)))")});
    t.append({.name = QStringLiteral("GN_NIVEL"), .ddl = QStringLiteral(R"(CREATE TABLE GN_NIVEL (
  COD_EMPR SMALLINT NOT NULL,
  COD_ARBO SMALLINT NOT NULL,
  IDE_ARBO CHAR(2) NOT NULL,
  NUM_NIVE SMALLINT NOT NULL,
  COD_NIVE SMALLINT NOT NULL,
  IDE_NIVE INTEGER NOT NULL,
  NOM_NIVE CHAR(90),
  PRIMARY KEY (COD_EMPR, COD_ARBO, IDE_ARBO, NUM_NIVE, COD_NIVE, IDE_NIVE)))")});

    // Employees of a company (personal data).
    t.append({.name = QStringLiteral("BI_EMPLE"), .ddl = QStringLiteral(R"(CREATE TABLE BI_EMPLE (
  COD_EMPR SMALLINT NOT NULL,
  COD_EMPL NUMERIC(15,0) NOT NULL,
  NOM_EMPL VARCHAR(60),
  APE_EMPL VARCHAR(60),
  TIP_DOCU VARCHAR(5),
  REL_EMPL VARCHAR(20),
  COD_INTE VARCHAR(20),
  SEX_EMPL CHAR(1),
  NAC_IONA VARCHAR(30),
  FEC_NACI DATE,
  EST_CIVI CHAR(1),
  DIR_EMPL VARCHAR(100),
  TEL_EMPL VARCHAR(30),
  EMA_EMPL VARCHAR(100),
  FOT_EMPL BLOB,
  ACT_USUA VARCHAR(30),
  ACT_HORA TIMESTAMP,
  ACT_ESTA CHAR(1),
  PRIMARY KEY (COD_EMPR, COD_EMPL)))"),
              // the audit-date filter of the master form: one company's rows stamped between two times
              .indexes = {QStringLiteral("CREATE INDEX IF NOT EXISTS BI_EMPLE_ACTH ON BI_EMPLE (COD_EMPR, ACT_HORA)")}});

    // Contracts of an employee; IND_ACTI is the employment status (A, I, P, J, B, R).
    t.append({.name = QStringLiteral("NM_CONTR"), .ddl = QStringLiteral(R"(CREATE TABLE NM_CONTR (
  COD_EMPR SMALLINT NOT NULL,
  COD_EMPL NUMERIC(15,0) NOT NULL,
  NRO_CONT INTEGER NOT NULL,
  COD_CARG VARCHAR(10),
  COD_CCOS INTEGER,
  COD_CENP INTEGER,
  COD_AREA INTEGER,
  COD_GPRO INTEGER,
  COD_TNOM INTEGER,
  TIP_CONT VARCHAR(5),
  TIP_SALA VARCHAR(5),
  FOR_PAGO VARCHAR(5),
  COD_ARBO INTEGER,
  IDE_ARBO VARCHAR(20),
  COD_NIV1 INTEGER,
  COD_NIV2 INTEGER,
  COD_NIV3 INTEGER,
  COD_NIV4 INTEGER,
  COD_NIV5 INTEGER,
  COD_NIV6 INTEGER,
  COD_NIV7 INTEGER,
  RMT_NIVE INTEGER,
  FEC_INGR DATE,
  FEC_RETI DATE,
  SAL_BASI NUMERIC(15,2),
  IND_ACTI CHAR(1),
  ACT_USUA VARCHAR(30),
  ACT_HORA TIMESTAMP,
  ACT_ESTA CHAR(1),
  PRIMARY KEY (COD_EMPR, COD_EMPL, NRO_CONT)))"),
              .indexes = {QStringLiteral("CREATE INDEX IF NOT EXISTS NM_CONTR_EMPL ON NM_CONTR (COD_EMPL)")}});

    // Absences (days not worked) of a contract, from FEC_DESD to FEC_HAST inclusive.
    t.append({QStringLiteral("NM_DIASN"), QStringLiteral(R"(CREATE TABLE NM_DIASN (
  COD_EMPR SMALLINT NOT NULL,
  COD_EMPL NUMERIC(15,0) NOT NULL,
  NRO_CONT INTEGER NOT NULL,
  FEC_DESD DATE NOT NULL,
  FEC_HAST DATE,
  PRIMARY KEY (COD_EMPR, COD_EMPL, NRO_CONT, FEC_DESD)))")});

    // Attachment parameters of a company: where its files are kept (FTP_PASS in the scrambled digit form).
    t.append({.name = QStringLiteral("GN_PAQAM"), .ddl = QStringLiteral(R"(CREATE TABLE GN_PAQAM (
  ACT_USUA VARCHAR(30) NOT NULL,
  ACT_HORA TIMESTAMP NOT NULL,
  ACT_ESTA CHAR(1) NOT NULL,
  COD_EMPR SMALLINT NOT NULL,
  USA_RFTP CHAR(1) NOT NULL,
  FTP_RUTA VARCHAR(255),
  FTP_USUA VARCHAR(50),
  FTP_PASS VARCHAR(100),
  ARC_PHAT VARCHAR(255),
  PES_ARCH INTEGER,
  FTP_PUER INTEGER,
  FTP_HOST VARCHAR(255),
  USA_BASD CHAR(1),
  PRIMARY KEY (COD_EMPR)))")});

    // Attachment groups: one per attached record (company, program, table and key text), or per group
    // of the storage service (ADJ_GUID). The server numbers RAD_CONT per company on every insert, so
    // two users attaching the first file of two records at once get two groups.
    t.append({.name = QStringLiteral("GN_RADJU"), .ddl = QStringLiteral(R"(CREATE TABLE GN_RADJU (
  ACT_ESTA CHAR(1),
  ACT_USUA VARCHAR(8),
  ACT_HORA TIMESTAMP,
  COD_EMPR SMALLINT NOT NULL,
  RAD_CONT INTEGER NOT NULL,
  RAD_TABL VARCHAR(255),
  PRO_CODI VARCHAR(8),
  RAD_LLAV VARCHAR(250),
  ADJ_GUID VARCHAR(36),
  PRIMARY KEY (COD_EMPR, RAD_CONT)))"),
              .counterColumn = QStringLiteral("RAD_CONT"), .counterScope = {QStringLiteral("COD_EMPR")}, .counterAlways = true,
              .indexes = {QStringLiteral("CREATE INDEX IF NOT EXISTS GN_RADJU_LLAV ON GN_RADJU (COD_EMPR, PRO_CODI, RAD_LLAV)"),
                          QStringLiteral("CREATE INDEX IF NOT EXISTS GN_RADJU_GUID ON GN_RADJU (COD_EMPR, ADJ_GUID)")}});

    // Lines of an attachment group, one per file; the server numbers ADJ_CONT within the group.
    t.append({.name = QStringLiteral("GN_ADJUN"), .ddl = QStringLiteral(R"(CREATE TABLE GN_ADJUN (
  COD_EMPR SMALLINT NOT NULL,
  RAD_CONT INTEGER NOT NULL,
  ADJ_CONT INTEGER NOT NULL,
  ADJ_NOMB VARCHAR(255),
  ACT_ESTA CHAR(1),
  ACT_HORA TIMESTAMP,
  ADJ_TIPO VARCHAR(15),
  ACT_USUA VARCHAR(15),
  PRIMARY KEY (COD_EMPR, RAD_CONT, ADJ_CONT)))"),
              .counterColumn = QStringLiteral("ADJ_CONT"), .counterScope = {QStringLiteral("COD_EMPR"), QStringLiteral("RAD_CONT")},
              .counterAlways = true});

    // Content of a line kept in the database (provider DtsPGnAdjFile).
    t.append({.name = QStringLiteral("GN_ADJFI"), .ddl = QStringLiteral(R"(CREATE TABLE GN_ADJFI (
  COD_EMPR SMALLINT NOT NULL,
  RAD_CONT INTEGER NOT NULL,
  ADJ_CONT INTEGER NOT NULL,
  ADJ_FILE BLOB,
  ACT_HORA TIMESTAMP,
  ACT_ESTA CHAR(1),
  ACT_USUA VARCHAR(128),
  PRIMARY KEY (COD_EMPR, RAD_CONT, ADJ_CONT)))")});

    // Document types of a company, and the programs each is offered to.
    t.append({.name = QStringLiteral("BI_DOCUM"), .ddl = QStringLiteral(R"(CREATE TABLE BI_DOCUM (
  COD_EMPR SMALLINT NOT NULL,
  COD_DOCU SMALLINT NOT NULL,
  NOM_DOCU VARCHAR(100),
  ACT_USUA VARCHAR(30),
  ACT_HORA TIMESTAMP,
  ACT_ESTA CHAR(1),
  PRIMARY KEY (COD_EMPR, COD_DOCU)))")});
    t.append({.name = QStringLiteral("BI_DDOPR"), .ddl = QStringLiteral(R"(CREATE TABLE BI_DDOPR (
  COD_EMPR SMALLINT NOT NULL,
  COD_DOCU SMALLINT NOT NULL,
  COD_PROG VARCHAR(30) NOT NULL,
  ACT_USUA VARCHAR(30),
  ACT_HORA TIMESTAMP,
  ACT_ESTA CHAR(1),
  PRIMARY KEY (COD_EMPR, COD_DOCU, COD_PROG)))")});

    // Files of a record of an employee's file. The client numbers RMT_ARCH per company, employee and
    // program; the key makes two clients that drew the same number collide instead of sharing a file.
    t.append({.name = QStringLiteral("GN_ARCHI"), .ddl = QStringLiteral(R"(CREATE TABLE GN_ARCHI (
  ACT_USUA VARCHAR(30),
  ACT_HORA TIMESTAMP,
  ACT_ESTA CHAR(1),
  COD_EMPR SMALLINT NOT NULL,
  COD_EMPL NUMERIC(15,0) NOT NULL,
  RMT_REGI INTEGER,
  COD_MODU VARCHAR(2),
  COD_PROG VARCHAR(8) NOT NULL,
  COD_ARCH VARCHAR(255),
  RMT_ARCH INTEGER NOT NULL,
  NOM_PRAR VARCHAR(128),
  NOM_ARCH VARCHAR(255),
  EXT_ARCH VARCHAR(8),
  NUM_ARCH VARCHAR(32),
  PRIMARY KEY (COD_EMPR, COD_EMPL, COD_PROG, RMT_ARCH)))")});

    // Reports the users design, per program; the server numbers RMT_DREP within the program so that
    // two users storing at once both keep their design.
    t.append({.name = QStringLiteral("GN_DREPO"), .ddl = QStringLiteral(R"(CREATE TABLE GN_DREPO (
  ACT_USUA VARCHAR(8),
  ACT_HORA TIMESTAMP,
  ACT_ESTA CHAR(1),
  FOR_DREP VARCHAR(20) NOT NULL,
  RMT_DREP INTEGER NOT NULL,
  NOM_DREP VARCHAR(50),
  RUT_DREP VARCHAR(150),
  REP_PLAN BLOB,
  PRIMARY KEY (FOR_DREP, RMT_DREP)))"),
              .counterColumn = QStringLiteral("RMT_DREP"), .counterScope = {QStringLiteral("FOR_DREP")},
              .indexes = {QStringLiteral("CREATE INDEX IF NOT EXISTS GN_DREPO_FORM ON GN_DREPO (UPPER(FOR_DREP), RMT_DREP)")}});

    // Word merge definitions, per program; the server numbers RMT_CWOR within the program so that
    // two users storing at once both keep their definition.
    t.append({.name = QStringLiteral("GN_CWORD"), .ddl = QStringLiteral(R"(CREATE TABLE GN_CWORD (
  ACT_USUA VARCHAR(8),
  ACT_HORA TIMESTAMP,
  ACT_ESTA CHAR(1),
  FOR_CWOR VARCHAR(20) NOT NULL,
  RMT_CWOR INTEGER NOT NULL,
  NOM_CWOR VARCHAR(50),
  RUT_PLAN VARCHAR(150),
  RUT_DATA VARCHAR(150),
  CAM_GENE VARCHAR(255),
  PRIMARY KEY (FOR_CWOR, RMT_CWOR)))"),
              .counterColumn = QStringLiteral("RMT_CWOR"), .counterScope = {QStringLiteral("FOR_CWOR")}});

    // Notes and alerts of a form, or of one value of one field of it. The server numbers RMT_NOTA per
    // form (names compared as people type them) above every number the form's notes and employee rows
    // hold: two users saving a form's first note at once both keep theirs, and a new note never picks
    // up the employees a deleted one left behind.
    t.append({.name = QStringLiteral("GN_NOTAS"), .ddl = QStringLiteral(R"(CREATE TABLE GN_NOTAS (
  FOR_NOTA CHAR(20) NOT NULL,
  RMT_NOTA INTEGER NOT NULL,
  CAM_NOTA CHAR(8),
  CON_CAMP CHAR(255),
  ALE_NOTA CHAR(1),
  TIP_ALER CHAR(1),
  FEC_ALER TIMESTAMP,
  CUM_ALER CHAR(1),
  TEM_NOTA CHAR(50),
  PRI_ALER CHAR(1),
  COR_ALER CHAR(1),
  USU_NOTA CHAR(30),
  USU_ALTE CHAR(30),
  FEC_NOTA TIMESTAMP,
  DES_NOT1 CHAR(50),
  DES_NOT2 CHAR(50),
  DES_NOT3 CHAR(50),
  DES_NOT4 CHAR(50),
  DES_NOT5 CHAR(50),
  MOS_NOTA CHAR(1),
  LIT_NOTA TEXT,
  ACT_USUA CHAR(30),
  ACT_HORA TIMESTAMP,
  ACT_ESTA CHAR(1),
  PRIMARY KEY (FOR_NOTA, RMT_NOTA)))"),
              .counterColumn = QStringLiteral("RMT_NOTA"), .counterScope = {QStringLiteral("FOR_NOTA")}, .counterAlways = true,
              .counterScopeFolded = true, .counterAlsoIn = {QStringLiteral("GN_CONOT")},
              .indexes = {QStringLiteral("CREATE INDEX IF NOT EXISTS GN_NOTAS_FORM ON GN_NOTAS (UPPER(RTRIM(FOR_NOTA)), RMT_NOTA)"),
                          QStringLiteral("CREATE INDEX IF NOT EXISTS GN_NOTAS_USUA ON GN_NOTAS (UPPER(RTRIM(FOR_NOTA)), UPPER(RTRIM(USU_NOTA)))"),
                          QStringLiteral("CREATE INDEX IF NOT EXISTS GN_NOTAS_FORU ON GN_NOTAS (UPPER(FOR_NOTA), RMT_NOTA)"),
                          // Who sees a note, at form level and for one field value, each branch on its own:
                          // the notes button counts at every form open and every scroll, and a form's notes
                          // of other users, other fields and other values must not be read for it.
                          QStringLiteral("CREATE INDEX IF NOT EXISTS GN_NOTAS_NIVU ON GN_NOTAS (UPPER(RTRIM(FOR_NOTA)), CAM_NOTA, UPPER(RTRIM(USU_NOTA)))"),
                          QStringLiteral("CREATE INDEX IF NOT EXISTS GN_NOTAS_NIVG ON GN_NOTAS (UPPER(RTRIM(FOR_NOTA)), CAM_NOTA, UPPER(TIP_ALER))"),
                          QStringLiteral("CREATE INDEX IF NOT EXISTS GN_NOTAS_VALO ON GN_NOTAS (UPPER(RTRIM(FOR_NOTA)), UPPER(RTRIM(CAM_NOTA)), "
                                         "COALESCE(UPPER(RTRIM(CON_CAMP)), ''))")}});

    // Employees of a note.
    t.append({.name = QStringLiteral("GN_CONOT"), .ddl = QStringLiteral(R"(CREATE TABLE GN_CONOT (
  FOR_NOTA CHAR(20) NOT NULL,
  RMT_NOTA INTEGER NOT NULL,
  COD_EMPR SMALLINT NOT NULL,
  COD_EMPL NUMERIC(15,0) NOT NULL,
  ACT_USUA CHAR(30),
  ACT_HORA TIMESTAMP,
  ACT_ESTA CHAR(1),
  PRIMARY KEY (FOR_NOTA, RMT_NOTA, COD_EMPR, COD_EMPL)))"),
              .indexes = {QStringLiteral("CREATE INDEX IF NOT EXISTS GN_CONOT_FORM ON GN_CONOT (UPPER(RTRIM(FOR_NOTA)), RMT_NOTA)")}});

    // Files of a note: only the path; the file stays where it is.
    t.append({.name = QStringLiteral("GN_NFILE"), .ddl = QStringLiteral(R"(CREATE TABLE GN_NFILE (
  ACT_USUA CHAR(30),
  ACT_HORA TIMESTAMP,
  ACT_ESTA CHAR(1),
  FOR_NOTA CHAR(20) NOT NULL,
  RMT_NOTA INTEGER NOT NULL,
  RUT_FILE CHAR(250) NOT NULL,
  DES_FILE CHAR(255),
  PRIMARY KEY (FOR_NOTA, RMT_NOTA, RUT_FILE)))"),
              .indexes = {QStringLiteral("CREATE INDEX IF NOT EXISTS GN_NFILE_FORM ON GN_NFILE (UPPER(RTRIM(FOR_NOTA)), RMT_NOTA)")}});

    // Programs of the suite: a batch run's error log names one of them.
    t.append({.name = QStringLiteral("GN_PROGR"), .ddl = QStringLiteral(R"(CREATE TABLE GN_PROGR (
  COD_PROG CHAR(8) NOT NULL,
  NOM_PROG VARCHAR(60),
  ACT_USUA VARCHAR(8),
  ACT_HORA TIMESTAMP,
  ACT_ESTA CHAR(1),
  RTF_HELP VARCHAR(100),
  PRIMARY KEY (COD_PROG)))")});

    // Charts stored per program by the charts library; the master forms list them in their tools menu.
    t.append({.name = QStringLiteral("GN_DGRAF"), .ddl = QStringLiteral(R"(CREATE TABLE GN_DGRAF (
  ACT_USUA VARCHAR(8),
  ACT_HORA TIMESTAMP,
  ACT_ESTA CHAR(1),
  FOR_DGRA VARCHAR(20) NOT NULL,
  RMT_DGRA INTEGER NOT NULL,
  NOM_DGRA VARCHAR(50),
  PRIMARY KEY (FOR_DGRA, RMT_DGRA)))")});

    // Event rules stored per program; the master forms list them and give them no behaviour.
    t.append({.name = QStringLiteral("GN_REGLA"), .ddl = QStringLiteral(R"(CREATE TABLE GN_REGLA (
  ACT_USUA VARCHAR(8),
  ACT_HORA TIMESTAMP,
  ACT_ESTA CHAR(1),
  FOR_REGL VARCHAR(20) NOT NULL,
  RMT_REGL INTEGER NOT NULL,
  NOM_REGL VARCHAR(50),
  PRIMARY KEY (FOR_REGL, RMT_REGL)))")});

    // Error log of batch runs, written over the module program's own connection. RMT_ERRO is numbered
    // by the engine; there is no key over the run's columns, as the cached log writes one row per error.
    t.append({.name = QStringLiteral("GN_DLOGE"), .ddl = QStringLiteral(R"(CREATE TABLE GN_DLOGE (
  ACT_USUA VARCHAR(30),
  ACT_HORA TIMESTAMP,
  ACT_ESTA CHAR(1),
  COD_EMPR SMALLINT NOT NULL,
  RMT_LOGP INTEGER NOT NULL,
  COD_USUA CHAR(30) NOT NULL,
  COD_PROG CHAR(8) NOT NULL,
  FEC_PROC DATE,
  RMT_ERRO INTEGER PRIMARY KEY,
  RMT_THRD INTEGER,
  TXT_ERRO TEXT))"),
              .indexes = {QStringLiteral("CREATE INDEX IF NOT EXISTS GN_DLOGE_CORR ON GN_DLOGE (COD_EMPR, RMT_LOGP)")}});

    // Flags raised by batch runs; RMT_FLAG comes from the client's counter in GN_CORMT.
    t.append({.name = QStringLiteral("GN_DLOGF"), .ddl = QStringLiteral(R"(CREATE TABLE GN_DLOGF (
  ACT_USUA VARCHAR(30),
  ACT_HORA TIMESTAMP,
  ACT_ESTA CHAR(1),
  COD_EMPR SMALLINT NOT NULL,
  RMT_LOGP INTEGER NOT NULL,
  COD_USUA CHAR(30) NOT NULL,
  COD_PROG CHAR(8) NOT NULL,
  FEC_PROC DATE,
  RMT_FLAG INTEGER NOT NULL,
  TXT_FLAG TEXT,
  PRIMARY KEY (COD_EMPR, RMT_FLAG)))")});

    // The run log and the registers of batch processes, which the client deletes run by run.
    t.append({.name = QStringLiteral("GN_LOGPR"), .ddl = QStringLiteral(R"(CREATE TABLE GN_LOGPR (
  COD_EMPR SMALLINT NOT NULL,
  RMT_LOGP INTEGER NOT NULL,
  COD_USUA CHAR(30) NOT NULL,
  COD_PROG CHAR(8) NOT NULL,
  FEC_PROC DATE,
  HOR_INIC TIMESTAMP,
  HOR_FINA TIMESTAMP,
  ACT_USUA VARCHAR(30),
  ACT_HORA TIMESTAMP,
  ACT_ESTA CHAR(1),
  PRIMARY KEY (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG)))")});
    t.append({.name = QStringLiteral("GN_RGPRO"), .ddl = QStringLiteral(R"(CREATE TABLE GN_RGPRO (
  COD_PROG CHAR(8) NOT NULL,
  COD_USUA CHAR(30) NOT NULL,
  RMT_IPRO INTEGER NOT NULL,
  COD_EMPR SMALLINT NOT NULL,
  TXT_REGI TEXT,
  ACT_USUA VARCHAR(30),
  ACT_HORA TIMESTAMP,
  ACT_ESTA CHAR(1),
  PRIMARY KEY (COD_PROG, COD_USUA, RMT_IPRO, COD_EMPR)))")});
    t.append({.name = QStringLiteral("GN_TOTRG"), .ddl = QStringLiteral(R"(CREATE TABLE GN_TOTRG (
  COD_PROG CHAR(8) NOT NULL,
  COD_USUA CHAR(30) NOT NULL,
  RMT_IPRO INTEGER NOT NULL,
  COD_EMPR SMALLINT NOT NULL,
  TOT_REGI INTEGER,
  ACT_USUA VARCHAR(30),
  ACT_HORA TIMESTAMP,
  ACT_ESTA CHAR(1),
  PRIMARY KEY (COD_PROG, COD_USUA, RMT_IPRO, COD_EMPR)))")});

    // Numbered documents of a company, their sequences and the value of a yearly or monthly sequence
    // per period. The server's numbering functions issue the numbers; see Consecutivos.cpp.
    t.append({.name = QStringLiteral("GN_DOCUM"), .ddl = QStringLiteral(R"(CREATE TABLE GN_DOCUM (
  COD_EMPR SMALLINT NOT NULL,
  COD_DOCU SMALLINT NOT NULL,
  NOM_DOCU VARCHAR(100),
  CON_LINE CHAR(1),
  COD_CONS SMALLINT,
  ACT_USUA VARCHAR(30),
  ACT_HORA TIMESTAMP,
  ACT_ESTA CHAR(1),
  PRIMARY KEY (COD_EMPR, COD_DOCU)))")});
    t.append({.name = QStringLiteral("GN_CONSE"), .ddl = QStringLiteral(R"(CREATE TABLE GN_CONSE (
  COD_EMPR SMALLINT NOT NULL,
  COD_CONS SMALLINT NOT NULL,
  NOM_CONS VARCHAR(100),
  PER_CONS CHAR(1),
  NUM_CONS INTEGER,
  ACT_USUA VARCHAR(30),
  ACT_HORA TIMESTAMP,
  ACT_ESTA CHAR(1),
  PRIMARY KEY (COD_EMPR, COD_CONS)))")});
    t.append({.name = QStringLiteral("GN_PERCO"), .ddl = QStringLiteral(R"(CREATE TABLE GN_PERCO (
  COD_EMPR SMALLINT NOT NULL,
  COD_CONS SMALLINT NOT NULL,
  ANO_PERI SMALLINT NOT NULL,
  MES_PERI SMALLINT NOT NULL,
  NUM_CONS INTEGER,
  MAX_CONS INTEGER,
  ACT_USUA VARCHAR(30),
  ACT_HORA TIMESTAMP,
  ACT_ESTA CHAR(1),
  PRIMARY KEY (COD_EMPR, COD_CONS, ANO_PERI, MES_PERI)))")});

    // Server-only tables.
    TableDef clave{.name = QStringLiteral("GN_CLAVE"), .ddl = QStringLiteral(R"(CREATE TABLE GN_CLAVE (
  COD_USUA VARCHAR(30) NOT NULL,
  SAL_CLAV VARCHAR(64) NOT NULL,
  HAS_CLAV VARCHAR(128) NOT NULL,
  ITE_CLAV INTEGER NOT NULL,
  PRIMARY KEY (COD_USUA)))")};
    clave.internal = true;
    t.append(clave);
    TableDef sesio{.name = QStringLiteral("GN_SESIO"), .ddl = QStringLiteral(R"(CREATE TABLE GN_SESIO (
  ID_SESI INTEGER NOT NULL,
  COD_USUA VARCHAR(30) NOT NULL,
  COD_PROG VARCHAR(30),
  COD_EMPR SMALLINT,
  DIR_IPDI VARCHAR(40),
  PRO_TOCO VARCHAR(30),
  FEC_INIC TIMESTAMP NOT NULL,
  FEC_FINA TIMESTAMP,
  PRIMARY KEY (ID_SESI)))")};
    sesio.internal = true;
    sesio.sessionStore = true;
    t.append(sesio);
    // A number read and not yet confirmed, held for the session that read it (year and month 0 for a
    // permanent sequence, month 0 for a yearly one). FEC_REFR: milliseconds since the epoch of the
    // session's last call; a row older than the lease no longer holds the sequence.
    TableDef resco{.name = QStringLiteral("GN_RESCO"), .ddl = QStringLiteral(R"(CREATE TABLE GN_RESCO (
  COD_EMPR SMALLINT NOT NULL,
  COD_CONS SMALLINT NOT NULL,
  ANO_PERI SMALLINT NOT NULL,
  MES_PERI SMALLINT NOT NULL,
  NUM_CONS INTEGER NOT NULL,
  ID_SESI INTEGER NOT NULL,
  FEC_REFR BIGINT NOT NULL,
  PRIMARY KEY (COD_EMPR, COD_CONS, ANO_PERI, MES_PERI)))")};
    resco.internal = true;
    t.append(resco);
    // A reservation taken from a session after its lease ran out: that session's number went to
    // another, so its confirm of the period must fail, not advance. Ends with that confirm, the
    // session's next reservation of the period, or the session.
    TableDef respe{.name = QStringLiteral("GN_RESPE"), .ddl = QStringLiteral(R"(CREATE TABLE GN_RESPE (
  COD_EMPR SMALLINT NOT NULL,
  COD_CONS SMALLINT NOT NULL,
  ANO_PERI SMALLINT NOT NULL,
  MES_PERI SMALLINT NOT NULL,
  ID_SESI INTEGER NOT NULL,
  PRIMARY KEY (COD_EMPR, COD_CONS, ANO_PERI, MES_PERI, ID_SESI)))")};
    respe.internal = true;
    t.append(respe);
    // The demo data went in once (see ServerDatabase::seed): a later seed leaves the database as its
    // users left it, rows they deleted included.
    TableDef semil{.name = QStringLiteral("GN_SEMIL"), .ddl = QStringLiteral(R"(CREATE TABLE GN_SEMIL (
  NOM_SEMI VARCHAR(30) NOT NULL,
  FEC_SEMI TIMESTAMP,
  PRIMARY KEY (NOM_SEMI)))")};
    semil.internal = true;
    t.append(semil);
    // The applies a session made with an identity, each with the answer it was given (CBOR): a
    // client that never heard that answer sends the same apply again, and gets the same answer
    // instead of the change made twice. Written in the apply's own transaction; gone with the session.
    TableDef aplse{.name = QStringLiteral("GN_APLSE"), .ddl = QStringLiteral(R"(CREATE TABLE GN_APLSE (
  ID_SESI INTEGER NOT NULL,
  ID_APLI VARCHAR(40) NOT NULL,
  ORD_APLI INTEGER NOT NULL,
  RES_APLI BLOB,
  PRIMARY KEY (ID_SESI, ID_APLI)))")};
    aplse.internal = true;
    aplse.clientInsertOnly = true;
    t.append(aplse);

    return t;
}

// The providers whose names do not follow the rule "DtsP" + the table name in mixed case without its
// underscore (GN_NOTAS -> DtsPGnNotas); an empty table runs the client's statement.
QList<ProviderDef> providerExceptions()
{
    return {
        {QStringLiteral("DtsPTemporal"), {}},
        {QStringLiteral("DtsPExpExcel"), {}},
        {QStringLiteral("DtsPExiste"), {}},
        {QStringLiteral("DtsGnEmpre"), QStringLiteral("GN_EMPRE")},
        {QStringLiteral("DtsPAGnPermi"), QStringLiteral("GN_PERMI")},
        {QStringLiteral("DtsPAGnPaqam"), QStringLiteral("GN_PAQAM")},
        {QStringLiteral("DtsPAGnArchiv"), QStringLiteral("GN_ARCHI")},
        {QStringLiteral("DtsPGnAdjFile"), QStringLiteral("GN_ADJFI")},
        {QStringLiteral("DtsPCWord"), QStringLiteral("GN_CWORD")},
        {QStringLiteral("DtsPDRepo"), QStringLiteral("GN_DREPO")},
    };
}

QList<ProviderDef> buildProviders()
{
    QList<ProviderDef> providers = providerExceptions();
    for (const TableDef &t : schemaTables()) {
        if (t.internal)
            continue;
        QString name = QStringLiteral("DtsP");
        for (const QString &part : t.name.split(QLatin1Char('_'), Qt::SkipEmptyParts))
            name += part.left(1).toUpper() + part.mid(1).toLower();
        providers.append({name, t.name});
    }
    return providers;
}

} // namespace

const QList<TableDef> &schemaTables()
{
    static const QList<TableDef> tables = buildTables();
    return tables;
}

const TableDef *findTable(const QString &name)
{
    // by upper-case name (the schema's names are plain letters, digits and "_"): every apply looks
    // its table up twice
    static const QHash<QString, const TableDef *> byName = [] {
        QHash<QString, const TableDef *> h;
        for (const TableDef &t : schemaTables())
            h.insert(t.name.toUpper(), &t);
        return h;
    }();
    return byName.value(name.toUpper());
}

QString tableDdl(const TableDef &table, Engine engine)
{
    // The schema is written in the portable subset with SQLite's spelling of both.
    const Dialect &dialect = dialectOf(engine);
    static const QRegularExpression blob(QStringLiteral("\\bBLOB\\b"));
    static const QRegularExpression identity(QStringLiteral("\\bINTEGER PRIMARY KEY\\b"));
    return QString(table.ddl).replace(blob, dialect.blobType).replace(identity, dialect.identityKey);
}

QStringList tableColumns(const TableDef &table)
{
    // One column per line of the DDL, constraints after them.
    static const QRegularExpression column(QStringLiteral("^\\s+([A-Za-z_][A-Za-z0-9_]*)\\s"));
    static const QStringList constraints{QStringLiteral("PRIMARY"), QStringLiteral("UNIQUE"), QStringLiteral("FOREIGN"),
                                         QStringLiteral("CONSTRAINT"), QStringLiteral("CHECK")};
    QStringList out;
    for (const QString &line : table.ddl.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = column.match(line);
        if (m.hasMatch() && !constraints.contains(m.captured(1).toUpper()))
            out.append(m.captured(1).toUpper());
    }
    return out;
}

bool isSecretColumn(const QString &table, const QString &column)
{
    const TableDef *t = findTable(table);
    if (!t)
        return false;
    for (const QString &c : t->secretColumns) {
        if (c.compare(column, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

const ProviderDef *findProvider(const QString &name)
{
    static const QList<ProviderDef> providers = buildProviders();
    for (const ProviderDef &p : providers) {
        // A provider of a table this server does not hold is as unknown as a misspelt one.
        if (namesMatch(p.name, name) && (p.table.isEmpty() || findTable(p.table)))
            return &p;
    }
    return nullptr;
}

namespace {

struct CounterRegistry {
    QMutex mutex;
    QList<CounterDef> counters;
};

CounterRegistry &counterRegistry()
{
    static CounterRegistry r;
    return r;
}

} // namespace

void registerCounter(const CounterDef &counter)
{
    CounterRegistry &r = counterRegistry();
    QMutexLocker lock(&r.mutex);
    r.counters.removeIf([&](const CounterDef &c) { return c.table.compare(counter.table, Qt::CaseInsensitive) == 0; });
    r.counters.append(counter);
}

std::optional<CounterDef> findCounter(const QString &table)
{
    if (const TableDef *t = findTable(table); t && !t->counterColumn.isEmpty())
        return CounterDef{t->name, t->counterColumn, t->counterScope, t->counterAlways, t->counterScopeFolded, t->counterAlsoIn};
    CounterRegistry &r = counterRegistry();
    QMutexLocker lock(&r.mutex);
    for (const CounterDef &c : r.counters) {
        if (c.table.compare(table, Qt::CaseInsensitive) == 0)
            return c;
    }
    return std::nullopt;
}

} // namespace brisel::server
