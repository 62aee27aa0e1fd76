/* A host of Quorvel.dll: reads the status of both kinds of log, asks where logs go, and checks
 * for the upload agent. Exits 0 when every call succeeded. */
#include <stdio.h>
#include <stdlib.h>

#include <quorvel/quorvel.h>

static const char* StatusName(int32_t status) {
    switch (status) {
        case QuorvelStatusActive: return "Active";
        case QuorvelStatusDisabled: return "Disabled";
        case QuorvelStatusHibernate: return "Hibernate";
        default: return "unknown";
    }
}

static int PrintStatus(const char* kind) {
    int32_t status = -1;
    int32_t result = GetStatus(kind, &status);
    if (result != QuorvelSuccess) {
        printf("%s failed %d\n", kind, (int)result);
        return 1;
    }
    printf("%s %s\n", kind, StatusName(status));
    return 0;
}

/* The size protocol: ask with no buffer for the size, then fetch into a buffer of that size. */
static int PrintLogDirectory(void) {
    uint32_t size = 0;
    char* buffer;
    int32_t result = GetLogDirectory(NULL, &size);
    if (result != QuorvelBufferTooSmall) {
        printf("logdir failed %d\n", (int)result);
        return 1;
    }
    buffer = (char*)malloc(size);
    if (buffer == NULL) return 1;
    result = GetLogDirectory(buffer, &size);
    if (result == QuorvelSuccess) printf("logdir %s\n", buffer);
    else printf("logdir failed %d\n", (int)result);
    free(buffer);
    return result == QuorvelSuccess ? 0 : 1;
}

int main(void) {
    int failures = 0;
    failures += PrintStatus("crlog");
    failures += PrintStatus("ulog");
    failures += PrintLogDirectory();
    if (AgentExists()) printf("agent %s\n", GetAgentPath());
    else printf("agent none\n");
    return failures == 0 ? 0 : 1;
}
