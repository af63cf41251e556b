#pragma once
// The engine's numbered errors. Every failure the engine reports carries one
// of these codes; the message texts live in error_messages.cpp.
//
// The codes are 16-bit values grouped by their high byte. The file layer and
// the operating-system layer return negated codes instead of raising; the
// engine-file wrapper raises them.
//
// Eleven codes have no constant name of their own: TranslateErrorConstant
// gives the empty text for them. They still get a name here so that code can
// raise them; those lines are marked "unnamed".

#include <cstdint>

namespace korval {

constexpr int32_t KORVAL_NONE = 0;

// 0x22xx: Navigation
constexpr int32_t KORVAL_BOF = 8705;
constexpr int32_t KORVAL_EOF = 8706;
constexpr int32_t KORVAL_KEYORRECDELETED = 8708;
constexpr int32_t KORVAL_NOCURRREC = 8709;
constexpr int32_t KORVAL_RECNOTFOUND = 8710;
constexpr int32_t KORVAL_ENDOFBLOB = 8711;

// 0x23xx: Corruption of table files
constexpr int32_t KORVAL_HEADERCORRUPT = 8961;
constexpr int32_t KORVAL_FILECORRUPT = 8962;
constexpr int32_t KORVAL_MEMOCORRUPT = 8963;
constexpr int32_t KORVAL_INDEXCORRUPT = 8965;

// 0x24xx: Reading and writing
constexpr int32_t KORVAL_READERR = 9217;
constexpr int32_t KORVAL_WRITEERR = 9218;

// 0x25xx: Limits
constexpr int32_t KORVAL_RECTOOBIG = 9477;
constexpr int32_t KORVAL_TABLEFULL = 9479;
constexpr int32_t KORVAL_DATABASEFULL = 9480;
constexpr int32_t KORVAL_INTERNALLIMIT = 9482;
constexpr int32_t KORVAL_INDEXLIMIT = 9487;
constexpr int32_t KORVAL_FLDLIMIT = 9492;
constexpr int32_t KORVAL_OPENBLOBLIMIT = 9494;
constexpr int32_t KORVAL_BLOBLIMIT = 9498;

// 0x26xx: Keys and field values
constexpr int32_t KORVAL_KEYVIOL = 9729;
constexpr int32_t KORVAL_MINVALERR = 9730;
constexpr int32_t KORVAL_MAXVALERR = 9731;
constexpr int32_t KORVAL_REQDERR = 9732;

// 0x27xx: Definitions, and locks in the lock file
constexpr int32_t KORVAL_OUTOFRANGE = 9985;
constexpr int32_t KORVAL_PRIMARYKEYREDEFINE = 9993;
constexpr int32_t KORVAL_INVALIDBLOBOFFSET = 9998;
constexpr int32_t KORVAL_INVALIDFLDTYPE = 10000;
constexpr int32_t KORVAL_INVALIDVCHKSTRUCT = 10006;
constexpr int32_t KORVAL_INDEXNAMEREQUIRED = 10010;
constexpr int32_t KORVAL_INVALIDPASSWORD = 10015;
constexpr int32_t KORVAL_INVALIDINDEXNAME = 10022;
constexpr int32_t KORVAL_INVALIDIDXDESC = 10023;
constexpr int32_t KORVAL_INVALIDKEY = 10026;
constexpr int32_t KORVAL_INDEXEXISTS = 10027;
constexpr int32_t KORVAL_INVALIDBLOBLEN = 10029;
constexpr int32_t KORVAL_INVALIDBLOBHANDLE = 10030;
constexpr int32_t KORVAL_TABLEOPEN = 10031;
constexpr int32_t KORVAL_INVALIDFIELDNAME = 10038;
constexpr int32_t KORVAL_NOSUCHFILTER = 10050;
constexpr int32_t KORVAL_INVALIDFILTER = 10051;
constexpr int32_t KORVAL_LOCKREADLOCK = 10221;
constexpr int32_t KORVAL_LOCKREADUNLOCK = 10222;
constexpr int32_t KORVAL_LOCKWRITELOCK = 10223;
constexpr int32_t KORVAL_LOCKWRITEUNLOCK = 10224;
constexpr int32_t KORVAL_READLOCK = 10225;
constexpr int32_t KORVAL_READUNLOCK = 10226;
constexpr int32_t KORVAL_WRITELOCK = 10227;
constexpr int32_t KORVAL_WRITEUNLOCK = 10228;
constexpr int32_t KORVAL_TRANSLOCK = 10229;
constexpr int32_t KORVAL_TRANSUNLOCK = 10230;

// 0x28xx: Locks on tables, records and sessions
constexpr int32_t KORVAL_LOCKED = 10241;
constexpr int32_t KORVAL_UNLOCKFAILED = 10242;
constexpr int32_t KORVAL_SESSIONLOCK = 10243;  // unnamed
constexpr int32_t KORVAL_NEEDEXCLACCESS = 10253;
constexpr int32_t KORVAL_RECLOCKFAILED = 10258;

// 0x29xx: Rights
constexpr int32_t KORVAL_NOTSUFFTABLERIGHTS = 10498;

// 0x2Axx: BLOBs
constexpr int32_t KORVAL_NOTABLOB = 10753;

// 0x2Bxx: Operating system (see OSErrorToEngineCode)
constexpr int32_t KORVAL_OSENOENT = 11010;
constexpr int32_t KORVAL_OSEMFILE = 11012;
constexpr int32_t KORVAL_OSEACCES = 11013;
constexpr int32_t KORVAL_OSEBADF = 11014;
constexpr int32_t KORVAL_OSENOMEM = 11016;
constexpr int32_t KORVAL_OSENODEV = 11023;
constexpr int32_t KORVAL_OSENOTSAM = 11025;
constexpr int32_t KORVAL_OSUNKNOWN = 11047;

// 0x2Cxx: Remote sessions, import, export, streams and triggers
constexpr int32_t KORVAL_REMOTECOMMLOST = 11276;
constexpr int32_t KORVAL_REMOTEENCRYPTREQ = 11277;
constexpr int32_t KORVAL_REMOTEUNKNOWN = 11279;
constexpr int32_t KORVAL_REMOTECONNECT = 11280;
constexpr int32_t KORVAL_REMOTENOLOGIN = 11281;
constexpr int32_t KORVAL_REMOTEMAXCONNECT = 11282;
constexpr int32_t KORVAL_REMOTEADDRESSBLOCK = 11283;
constexpr int32_t KORVAL_REMOTECALLBACK = 11284;
constexpr int32_t KORVAL_REMOTECALLBACKERR = 11285;
constexpr int32_t KORVAL_REMOTEVERSION = 11286;
constexpr int32_t KORVAL_REMOTEINVLOGIN = 11287;
constexpr int32_t KORVAL_REMOTENOTAUTH = 11288;
constexpr int32_t KORVAL_REMOTENOTADMIN = 11289;
constexpr int32_t KORVAL_REMOTEINVUSER = 11290;
constexpr int32_t KORVAL_REMOTENOUSER = 11291;
constexpr int32_t KORVAL_REMOTEDUPUSER = 11292;
constexpr int32_t KORVAL_REMOTEINVDB = 11293;
constexpr int32_t KORVAL_REMOTENODB = 11294;
constexpr int32_t KORVAL_REMOTEDUPDB = 11295;
constexpr int32_t KORVAL_REMOTEINVDBUSER = 11296;
constexpr int32_t KORVAL_REMOTENODBUSER = 11297;
constexpr int32_t KORVAL_REMOTEDUPDBUSER = 11298;
constexpr int32_t KORVAL_REMOTEINVPROC = 11299;      // unnamed
constexpr int32_t KORVAL_REMOTENOPROC = 11300;       // unnamed
constexpr int32_t KORVAL_REMOTEDUPPROC = 11301;      // unnamed
constexpr int32_t KORVAL_REMOTEINVPROCUSER = 11302;  // unnamed
constexpr int32_t KORVAL_REMOTENOPROCUSER = 11303;   // unnamed
constexpr int32_t KORVAL_REMOTEDUPPROCUSER = 11304;  // unnamed
constexpr int32_t KORVAL_REMOTEINVEVENT = 11305;     // unnamed
constexpr int32_t KORVAL_REMOTENOEVENT = 11306;      // unnamed
constexpr int32_t KORVAL_REMOTEDUPEVENT = 11307;     // unnamed
constexpr int32_t KORVAL_REMOTEINVREQUEST = 11308;
constexpr int32_t KORVAL_IMPORTERROR = 11309;
constexpr int32_t KORVAL_EXPORTERROR = 11310;
constexpr int32_t KORVAL_LOADSTREAMERROR = 11312;
constexpr int32_t KORVAL_SAVESTREAMERROR = 11313;
constexpr int32_t KORVAL_TRIGGERERROR = 11314;
constexpr int32_t KORVAL_TRANSTRIGGERERROR = 11315;  // unnamed

// 0x2Exx: SQL
constexpr int32_t KORVAL_SQLPARSE = 11949;
constexpr int32_t KORVAL_SQLEXEC = 11950;

// 0x2Fxx: Table versions and signatures
constexpr int32_t KORVAL_OLDVERSION = 12035;
constexpr int32_t KORVAL_BADSIGNATURE = 12036;

// 0x30xx: Index fields
constexpr int32_t KORVAL_SEARCHCOLREQD = 12292;

// 0x33xx: Existence
constexpr int32_t KORVAL_TABLEEXISTS = 13060;

// 0x3Axx: Compression
constexpr int32_t KORVAL_COMPRESS = 15001;
constexpr int32_t KORVAL_UNCOMPRESS = 15002;

// 0x3Exx: Locale support
constexpr int32_t KORVAL_CANNOTLOADLDDRV = 15878;

}  // namespace korval
