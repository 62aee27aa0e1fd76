/* A sample agent's use of QuorvelAgent.dll, linked through its import library.
 *   agent get KIND                 prints KIND's status text ("" when none is stored)
 *   agent set KIND STATUS [DAYS]   stores Active, Disabled or Hibernate (until today plus DAYS)
 *                                  as SetStatus does: another status leaves the wake-up date
 *   agent loop PREFIX N            N sessions, pass i setting [PREFIX<i>] status=Disabled;
 *                                  prints "stored i" for each pass saved, "failed i CODE" else
 * Each line is a session of its own: open, read, change, save, close. Exit status: the first
 * code that was not 0. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quorvel/agent.h"

static int Get(const char* kind) {
    QuorvelAgentSession* session = NULL;
    char text[256];
    uint32_t size = sizeof text;
    int32_t result = QuorvelAgentOpen(&session);
    if (result == 0) result = QuorvelAgentGet(session, kind, "status", text, &size);
    if (result == 0) printf("%s\n", text);
    QuorvelAgentClose(session);
    return result;
}

static int Set(const char* kind, const char* status, int32_t days) {
    QuorvelAgentSession* session = NULL;
    char date[32];
    uint32_t size = sizeof date;
    int32_t result = QuorvelAgentOpen(&session);
    if (result == 0 && strcmp(status, "Hibernate") == 0) {
        /* Written first: a wake-up date without its status is no hibernation. */
        result = QuorvelAgentDateText(days, date, &size);
        if (result == 0) result = QuorvelAgentSet(session, kind, "wakeupdate", date);
    }
    if (result == 0) result = QuorvelAgentSet(session, kind, "status", status);
    if (result == 0) result = QuorvelAgentSave(session);
    QuorvelAgentClose(session);
    return result;
}

static int Loop(const char* prefix, long passes) {
    int first = 0;
    long i;
    for (i = 0; i < passes; ++i) {
        char kind[200];
        int32_t result;
        snprintf(kind, sizeof kind, "%s%ld", prefix, i);
        result = Set(kind, "Disabled", 0);
        if (result == 0) printf("stored %ld\n", i);
        else printf("failed %ld %d\n", i, (int)result);
        if (first == 0) first = result;
    }
    return first;
}

int main(int argc, char** argv) {
    int result = 1;
    if (argc == 3 && strcmp(argv[1], "get") == 0) {
        result = Get(argv[2]);
    } else if ((argc == 4 || argc == 5) && strcmp(argv[1], "set") == 0) {
        result = Set(argv[2], argv[3], argc == 5 ? (int32_t)atol(argv[4]) : 0);
        printf("set %d\n", result);
    } else if (argc == 4 && strcmp(argv[1], "loop") == 0) {
        result = Loop(argv[2], atol(argv[3]));
    } else {
        fprintf(stderr, "usage: agent get KIND | set KIND STATUS [DAYS] | loop PREFIX N\n");
    }
    fflush(stdout);
    return result;
}
