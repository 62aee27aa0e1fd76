/* Quorvel.dll: the client library of the per-user log upload agent Quorvel.exe.
 *
 * Every function runs on the caller's thread and returns when done; the library starts no
 * thread. Text crossing this boundary is NUL-terminated UTF-8.
 */
#ifndef QUORVEL_QUORVEL_H
#define QUORVEL_QUORVEL_H

#include <stdint.h>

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

/* Result codes of every function except AgentExists and GetAgentPath. 2 and 8 are unused. */
enum QuorvelResultCode {
    QuorvelSuccess = 0,
    QuorvelInvalidArgument = 1,         /* a needed pointer is null */
    QuorvelAgentNotStarted = 3,         /* the agent process could not be created */
    QuorvelAgentNotFound = 4,           /* no agent located in this process */
    QuorvelSettingsFileUnavailable = 5, /* the per-user settings file can't be found or made */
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

/* Looks for the agent (beside the host executable, then in the folder named by the registry
 * value "Agent") on every call and checks that it is genuine. 1 when found, 0 otherwise. */
QUORVEL_API int32_t QUORVEL_CALL AgentExists(void);

/* Does nothing; returns 0. */
QUORVEL_API int32_t QUORVEL_CALL DeleteFiles(void);

/* The full path of the located agent, unquoted; empty text (never null) when none was found.
 * Searches only while no agent is cached. The text belongs to the library: don't change or
 * free it; it stays valid until the next AgentExists, the next GetAgentPath that searches, or
 * the unloading of the library. */
QUORVEL_API const char* QUORVEL_CALL GetAgentPath(void);

/* Copies the per-user logs folder's path (made when missing) and a NUL into buffer.
 * *size is the buffer's size in bytes. Too small: 7 with the needed size in *size and the
 * buffer untouched (buffer may then be null). Big enough: 0 with *size lowered to the bytes
 * written, NUL included; bytes after the NUL are untouched. 1 when size is null, or buffer is
 * null while *size is big enough; 6 when the folder can't be found or made. */
QUORVEL_API int32_t QUORVEL_CALL GetLogDirectory(char* buffer, uint32_t* size);

/* Writes the QuorvelStatusValue of the kind of log (a settings section, such as "crlog" or
 * "ulog"; letter case doesn't matter) into *status. A hibernation whose wake-up date has come
 * is ended here and written back. 1 when kind or status is null. */
QUORVEL_API int32_t QUORVEL_CALL GetStatus(const char* kind, int32_t* status);

/* Sets the kind's status: 1 Disabled, 2 Hibernate for `days` days from today, any other number
 * Active. 1 when kind is null. */
QUORVEL_API int32_t QUORVEL_CALL SetStatus(const char* kind, int32_t status, int32_t days);

/* Starts the agent located earlier in this process, without a window, and returns at once:
 * 0 started, 3 it could not be started, 4 no agent located yet (call AgentExists first). */
QUORVEL_API int32_t QUORVEL_CALL UploadLog(void);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_QUORVEL_H */
