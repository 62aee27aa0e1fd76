/* QuorvelAgent.dll: the agent's side of the per-user settings file Quorvel.cfg.
 *
 * The upload agent shares Quorvel.cfg with every host of Quorvel.dll. This library is built
 * from Quorvel.dll's own sources: it takes the same settings lock, reads with the same reader
 * and limits, saves with the same writer and writes dates as the library does. Hosts never
 * need it; an agent ships it beside its executable.
 *
 * C functions, __cdecl, exported by name (ordinals 1 to 8 in alphabetical order). Text is
 * NUL-terminated UTF-8, in and out. Result codes are Quorvel.dll's (quorvel.h) where they mean
 * the same. Failures come back as return values; nothing is logged or shown. Running out of
 * memory gives 5, never a half-written file.
 *
 * A session holds the settings lock from QuorvelAgentOpen to QuorvelAgentClose: every host's
 * GetStatus and SetStatus waits (up to its ten seconds) meanwhile, so keep a session short:
 * open, read, change, save, close. The lock is the calling thread's: a session is used and
 * closed on the thread that opened it, and a process holds at most one session at a time (a
 * second one waits out the ten seconds and gives 5).
 */
#ifndef QUORVEL_AGENT_H
#define QUORVEL_AGENT_H

#include <stdint.h>

#if defined(_WIN32)
#define QUORVEL_AGENT_CALL __cdecl
#else
#define QUORVEL_AGENT_CALL
#endif

#if defined(_WIN32) && !defined(QUORVEL_BUILDING)
#define QUORVEL_AGENT_API __declspec(dllimport)
#else
#define QUORVEL_AGENT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The codes, numbered as quorvel.h's QuorvelResultCode. */
enum QuorvelAgentResultCode {
    QuorvelAgentSuccess = 0,
    QuorvelAgentInvalidArgument = 1,          /* a needed pointer is null, or a value refused */
    QuorvelAgentSettingsFileUnavailable = 5,  /* the settings file or its lock can't be had,
                                                 read or written */
    QuorvelAgentBufferTooSmall = 7            /* *size now holds the size needed */
};

/* An open session: the settings lock held, the user's settings file loaded. */
typedef struct QuorvelAgentSession QuorvelAgentSession;

/* Takes the settings lock as Quorvel.dll does (the Local\ mutex named from the file's path, then
 * the first byte of Quorvel.lck, within one wait of ten seconds) and loads
 * %APPDATA%\Norvane\Quorvel\Quorvel.cfg as it stands; the folder and Quorvel.lck are made when
 * missing. The file is never provisioned here: first use and refresh from a seed stay the
 * hosts'. A missing file is an empty session that is not saved: the next host call makes the
 * file (a copy of the seed beside the host, or the built-in defaults), and a file the agent made
 * would be taken for the user's own, so that no seed would ever be copied.
 *   0  *session is open.
 *   1  session is null.
 *   5  the lock was not had within the wait, or the file can't be read as this format (held
 *      without read sharing, access denied, larger than 1,048,576 bytes, UTF-16, a NUL, a
 *      carriage return alone): nothing is there to save over it; *session is null. */
QUORVEL_AGENT_API int32_t QUORVEL_AGENT_CALL QuorvelAgentOpen(QuorvelAgentSession** session);

/* Lets the lock go and frees the session; unsaved changes are dropped. Null is ignored. */
QUORVEL_AGENT_API void QUORVEL_AGENT_CALL QuorvelAgentClose(QuorvelAgentSession* session);

/* Copies the value of `key` in [`section`] and a NUL into buffer; *size is the buffer's size in
 * bytes, in and out, as GetLogDirectory's. Names are read as the file reads them: blanks around
 * them and the letter case of A to Z are no part of them. A value that is not there is the
 * empty text (the file holds no empty values).
 *   0  done: *size lowered to the bytes written, NUL included.
 *   7  *size is too small: it now holds the size needed; buffer is untouched and may be null.
 *   1  session, section, key or size is null; or buffer is null although *size is big enough. */
QUORVEL_AGENT_API int32_t QUORVEL_AGENT_CALL QuorvelAgentGet(QuorvelAgentSession* session, const char* section,
                                                             const char* key, char* buffer, uint32_t* size);

/* Sets `key` in [`section`] to `value` in the session (QuorvelAgentSave writes it); a value that
 * is empty or only blanks removes the entry. Blanks around the value are not kept.
 *   0  set.
 *   1  a pointer is null, or the file can't hold the entry so that it reads back as this very
 *      entry: a name empty or only blanks; a section holding "/" or "]"; a key holding "=" or
 *      beginning with "#", ";" or "["; a line feed, carriage return or control-Z anywhere.
 *      Nothing is changed.
 *   5  out of memory; nothing is changed. */
QUORVEL_AGENT_API int32_t QUORVEL_AGENT_CALL QuorvelAgentSet(QuorvelAgentSession* session, const char* section,
                                                             const char* key, const char* value);

/* Removes `key` from [`section`] in the session; removing what is not there is no error.
 *   0  removed.  1  a pointer is null. */
QUORVEL_AGENT_API int32_t QUORVEL_AGENT_CALL QuorvelAgentRemove(QuorvelAgentSession* session, const char* section,
                                                                const char* key);

/* Writes the session's entries over the settings file as Quorvel.dll saves it: sections and keys
 * in ascending byte order, "key=value" lines ended by CR LF, by way of a temporary file
 * "Quorvel.cfg.<pid>.<n>.tmp" moved over the file, never leaving it half written. The session
 * stays open and may be changed and saved again.
 *   0  saved.
 *   1  session is null.
 *   5  not saved, the file is as it was: there is no file yet (a host makes it), the text would
 *      pass 1,048,576 bytes (remove something and save again), or the file can't be written. */
QUORVEL_AGENT_API int32_t QUORVEL_AGENT_CALL QuorvelAgentSave(QuorvelAgentSession* session);

/* The text of today's local date plus `days`, as SetStatus writes a wake-up date
 * ("2008-Mar-07"), and a NUL; 2147483647, 2147483646 and -2147483648 give "+infinity",
 * "not-a-date-time" and "-infinity", as SetStatus stores them. *size as for QuorvelAgentGet.
 *   0  done.  7  *size is too small (now the size needed).
 *   1  size is null, or buffer is null although *size is big enough, or the date falls outside
 *      the years 1400 to 10000. */
QUORVEL_AGENT_API int32_t QUORVEL_AGENT_CALL QuorvelAgentDateText(int32_t days, char* buffer, uint32_t* size);

/* The library's version, (major << 16) | (minor << 8) | patch, the same as Quorvel.dll's of one
 * release (QUORVEL_VERSION_* in quorvel.h). */
QUORVEL_AGENT_API uint32_t QUORVEL_AGENT_CALL QuorvelAgentVersion(void);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_AGENT_H */
