/* The seven exports as a table of pointers, however a host came by them, and one sequence of
 * calls over them. */
#ifndef QUORVEL_TEST_EXERCISE_H
#define QUORVEL_TEST_EXERCISE_H

#include <quorvel/quorvel.h>

struct QuorvelExports {
    int32_t(QUORVEL_CALL* AgentExists)(void);
    int32_t(QUORVEL_CALL* DeleteFiles)(void);
    const char*(QUORVEL_CALL* GetAgentPath)(void);
    int32_t(QUORVEL_CALL* GetLogDirectory)(char* buffer, uint32_t* size);
    int32_t(QUORVEL_CALL* GetStatus)(const char* kind, int32_t* status);
    int32_t(QUORVEL_CALL* SetStatus)(const char* kind, int32_t status, int32_t days);
    int32_t(QUORVEL_CALL* UploadLog)(void);
};

/* Calls every export, with the arguments of each, and prints one line per call: the export's
 * name, its result and what it wrote. Leaves "ulog" Active, as a new user has it. Meant for a
 * host with a genuine agent beside it and a new user's roaming folder. */
void ExerciseExports(const struct QuorvelExports* exports);

#endif
