/* Quorvel.dll: the client library of the per-user log upload agent Quorvel.exe.
 *
 * Seven C functions, __cdecl, exported by name (ordinals 1 to 7 in alphabetical order). Link
 * the import library, or load the DLL and look the names up.
 *
 * Text: every char* that crosses this boundary is NUL-terminated UTF-8, in and out.
 * Ownership: the library never keeps or frees a caller's pointer; the one pointer it hands out
 * (GetAgentPath) points to storage of its own.
 * Threads: every function runs on the caller's thread and returns when done; the library
 * starts no thread. Every function may be called from any thread, also at the same time.
 * AgentExists, GetAgentPath and UploadLog share one process-wide agent path behind a lock of
 * the process, held only while the path is read or replaced, never during a search or an
 * agent's start: each call meets the path whole, and of two searches at once the one that ends
 * last decides it. The others keep no state between calls. GetStatus and SetStatus take turns with the user's other processes over
 * the settings file, and may wait up to ten seconds for one.
 * Failures come back as return values; nothing is logged or shown.
 */
#ifndef QUORVEL_QUORVEL_H
#define QUORVEL_QUORVEL_H

#include <stdint.h>

/* The version of the library this header declares. Versions of one major number keep the
 * exports, their result codes and the settings file format compatible. */
#define QUORVEL_VERSION_MAJOR 1
#define QUORVEL_VERSION_MINOR 4
#define QUORVEL_VERSION_PATCH 0
#define QUORVEL_VERSION_STRING "1.4.0"

#if defined(_WIN32)
#define QUORVEL_CALL __cdecl
#else
#define QUORVEL_CALL
#endif

#if defined(_WIN32) && !defined(QUORVEL_BUILDING)
#define QUORVEL_API __declspec(dllimport)
#else
#define QUORVEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of every function except AgentExists (1 or 0) and GetAgentPath (text).
 * 2 and 8 are not assigned; each function lists the codes it returns. Running out of memory
 * gives a function's failure code (5 for GetStatus and SetStatus, 6 for GetLogDirectory, 3 for
 * UploadLog, 0 for AgentExists, the empty text for GetAgentPath), never a half-written file. */
enum QuorvelResultCode {
    QuorvelSuccess = 0,
    QuorvelInvalidArgument = 1,         /* a needed pointer is null, or a value refused */
    QuorvelAgentNotStarted = 3,         /* the agent process could not be created */
    QuorvelAgentNotFound = 4,           /* no agent located in this process */
    QuorvelSettingsFileUnavailable = 5, /* the settings file can't be found, made, read or written */
    QuorvelLogsFolderUnavailable = 6,   /* the per-user logs folder can't be found or made */
    QuorvelBufferTooSmall = 7,          /* *size now holds the size needed */
    QuorvelAgentRejected = 9            /* an agent was found but is not genuine */
};

/* The status of one kind of log, as GetStatus reports it and SetStatus takes it. */
enum QuorvelStatusValue {
    QuorvelStatusActive = 0,
    QuorvelStatusDisabled = 1,
    QuorvelStatusHibernate = 2
};

/* Looks for Quorvel.exe beside the host's executable, then in the folder named by the
 * registry value "Agent" under HKEY_CURRENT_USER\Software\Norvane\CommonFiles\Usage, on every
 * call, and checks that it is genuine (its string resource 103). Returns 1 when one was found
 * and is now the agent path that GetAgentPath and UploadLog use; 0 when none was found (a path
 * held from an earlier call stays) or the one found is not genuine (the held path is dropped).
 * An elevated host (the full half of a split UAC token) treats a registry agent as not genuine
 * unless administrators placed it: the file and every folder from it up to the root owned by
 * Administrators, SYSTEM or TrustedInstaller, none of them a link (junction, symbolic link), and
 * none changeable by the user's unelevated programs; the value is resolved as Windows resolves
 * it (trailing spaces and periods), and the agent is held by that full path. The agent beside
 * the host it uses as any host does. Not a result code. */
QUORVEL_API int32_t QUORVEL_CALL AgentExists(void);

/* Does nothing, touches no file or state; returns 0. Arguments passed anyway are ignored. */
QUORVEL_API int32_t QUORVEL_CALL DeleteFiles(void);

/* The full path of the located agent, unquoted; empty text (never null) when none was found.
 * Searches as AgentExists does only while no agent path is held; otherwise returns the held
 * one at once. The text belongs to the library: don't change or free it. It stays valid and
 * unchanged until the library is unloaded, also when a later call, on any thread, locates
 * another agent: the library keeps each text it has handed out and hands out the same text for
 * the same path (for at most 8 spellings of one file, letters A to Z in either case, "/" or "\",
 * repeated separators, "." elements; further spellings of it get the first one's text). */
QUORVEL_API const char* QUORVEL_CALL GetAgentPath(void);

/* Copies the path of the per-user logs folder (%APPDATA%\Norvane\Quorvel\Logs, made when
 * missing; no trailing backslash) and a NUL into the caller's buffer. *size is the buffer's
 * size in bytes, in and out.
 *   0  done: *size lowered to the bytes written, NUL included; later bytes are untouched.
 *   7  *size is too small: it now holds the size needed; buffer is untouched and may be null.
 *   1  size is null; or buffer is null although *size is big enough (*size is kept).
 *   6  the folder can't be found or made (a plain file named Logs stands where it belongs: the
 *      file is left alone), or (an elevated host) Norvane, Norvane\Quorvel or Logs is a
 *      junction or symbolic link, through which nothing is made; buffer and *size are untouched.
 * Usual use: call with buffer NULL and *size 0 to learn the size (7), then again with a buffer
 * of that size (0). The folder is made by the first call already. */
QUORVEL_API int32_t QUORVEL_CALL GetLogDirectory(char* buffer, uint32_t* size);

/* Writes the QuorvelStatusValue of a kind of log into *status. kind names a section of the
 * per-user settings file, such as "crlog" or "ulog"; letter case doesn't matter, and a kind
 * never seen before reads as Active (and is stored so). A hibernation whose wake-up date is
 * today or earlier is ended here: stored back as Active and reported as Active.
 *   0  *status written.
 *   1  kind or status is null, or kind is a section name the settings file can't hold: empty or
 *      only blanks, or holding "/", a line break, "]" or control-Z; nothing is read, written or
 *      made.
 *   5  the settings file can't be found, made or read (another program holds it without read
 *      sharing, access is denied, it is in UTF-16), or a repair or refresh of it can't be
 *      written, or (an elevated host) a link stands on the way: %APPDATA%\Norvane,
 *      Norvane\Quorvel or Quorvel.cfg is a junction or symbolic link, through which nothing is
 *      read or written; *status holds QuorvelStatusActive and the file is left as it is.
 * The settings file is made on first use: copied from a "Quorvel.cfg" beside the host's
 * executable when there is one, otherwise with the built-in defaults (every kind Active).
 * When another process keeps the settings lock past the ten-second wait, nothing is written:
 * the file is read as it is and its status reported (0; an ended hibernation or an unknown
 * text as Active, not rewritten), or 5 when there is no readable file. */
QUORVEL_API int32_t QUORVEL_CALL GetStatus(const char* kind, int32_t* status);

/* Sets the status of a kind of log (see GetStatus): QuorvelStatusDisabled, or
 * QuorvelStatusHibernate until today plus `days` (0 or fewer: the next GetStatus ends it);
 * any other number means Active. `days` is read only with Hibernate. Three values of `days`
 * are special durations, not counts: 2147483647, 2147483646 and -2147483648 store the wake-up
 * texts "+infinity", "not-a-date-time" and "-infinity", which no reader takes as a date, so
 * the kind reads Active at the next GetStatus.
 *   0  stored.
 *   1  kind is null or can't be held by the file (see GetStatus); or `days` (any other value)
 *      puts the wake-up date outside the years 1400 to 10000. Nothing is changed.
 *   5  the settings file can't be found, made, read or written, or another process kept the
 *      settings lock past the ten-second wait; nothing is changed. */
QUORVEL_API int32_t QUORVEL_CALL SetStatus(const char* kind, int32_t status, int32_t days);

/* Starts the agent that AgentExists or GetAgentPath located earlier in this process, without a
 * window, and returns at once; it never searches itself.
 *   0  the agent process was created.
 *   3  the agent process could not be created.
 *   4  no agent located in this process yet: call AgentExists first. An elevated host checks
 *      an agent from outside its own folder again (see AgentExists) and starts it while it holds
 *      the file open; one refused now gives 4 and is held no longer. */
QUORVEL_API int32_t QUORVEL_CALL UploadLog(void);

/* The exports' types, for hosts that load the DLL and look the names up:
 *   QuorvelGetStatusFn getStatus = (QuorvelGetStatusFn)GetProcAddress(dll, "GetStatus"); */
typedef int32_t(QUORVEL_CALL* QuorvelAgentExistsFn)(void);
typedef int32_t(QUORVEL_CALL* QuorvelDeleteFilesFn)(void);
typedef const char*(QUORVEL_CALL* QuorvelGetAgentPathFn)(void);
typedef int32_t(QUORVEL_CALL* QuorvelGetLogDirectoryFn)(char* buffer, uint32_t* size);
typedef int32_t(QUORVEL_CALL* QuorvelGetStatusFn)(const char* kind, int32_t* status);
typedef int32_t(QUORVEL_CALL* QuorvelSetStatusFn)(const char* kind, int32_t status, int32_t days);
typedef int32_t(QUORVEL_CALL* QuorvelUploadLogFn)(void);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_QUORVEL_H */
