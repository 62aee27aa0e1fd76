#include "qvctl/help.h"

namespace quorvel::qvctl {

std::string UsageText() {
    return "usage: qvctl [--json] agent | upload | status [KIND...] | logdir\n"
           "       qvctl [--json] set KIND active|disabled\n"
           "       qvctl [--json] set KIND hibernate DAYS\n"
           "       qvctl [--json] doctor [--host PATH\\TO\\host.exe]\n"
           "       qvctl [--json] check FILE\n"
           "       qvctl --help | /? | help | --version\n";
}

std::string HelpText() {
    return "qvctl: speaks to every export of the Quorvel.dll beside it, as a host does.\n"
           "\n" +
           UsageText() +
           "\n"
           "  agent             AgentExists, then GetAgentPath: the genuine Quorvel.exe found beside\n"
           "                    qvctl.exe or in the folder named by the registry value \"Agent\".\n"
           "                    AgentExists answers 1 or 0; 0 exits with 4 (agent not found), which\n"
           "                    also covers an agent that failed the maker check.\n"
           "  upload            Locates the agent as above, then UploadLog starts it.\n"
           "  status [KIND...]  GetStatus for each kind (default: crlog ulog): Active, Disabled, or\n"
           "                    Hibernate with the wake-up date from the settings file. GetStatus\n"
           "                    runs first, so a hibernation whose date has come ends here.\n"
           "  set KIND STATUS   SetStatus; hibernate takes DAYS from today (0 or fewer: the next\n"
           "                    status ends it at once).\n"
           "  logdir            GetLogDirectory: the per-user logs folder, made when missing.\n"
           "  doctor            Why nothing is uploaded for a host (default: qvctl itself), changing\n"
           "                    nothing: the agent candidates, the settings file, the lock, the\n"
           "                    logs folder, this process, the Quorvel.dll beside --host's host.\n"
           "                    Exit 0; 10 when the host can't load the Quorvel.dll beside it;\n"
           "                    else the first failing export's result (4, 5, 6).\n"
           "  check FILE        How the library reads FILE as the settings file (one an agent or\n"
           "                    a hand edit wrote, before it takes the user's file's place): the\n"
           "                    reader's findings, as doctor gives them, and every kind as GetStatus\n"
           "                    would report it. Changes nothing; needs no Quorvel.dll.\n"
           "\n"
           "  --json            one JSON object on standard output instead of text for people\n"
           "  --                ends the options, for a kind that begins with \"-\"\n"
           "\n"
           "Exit codes: the result code of the export that failed (with several kinds, the first):\n"
           "  agent             0, 4 agent not found (also for an agent that is not genuine)\n"
           "  upload            0, 3 agent not started, 4\n"
           "  status, set       0, 1 invalid argument (the kind, or DAYS), 5 settings file unavailable\n"
           "  logdir            0, 6 logs folder unavailable (7 buffer too small only if the\n"
           "                    folder's path changed between its calls three times)\n"
           "  doctor            0; 10 when the host can't load the Quorvel.dll beside it (none\n"
           "                    there, one of another architecture than the host, no image);\n"
           "                    else 4, 5, 6 as the first export that would fail; 2 when --host\n"
           "                    names no executable file (missing, a folder)\n"
           "  check             0 when FILE reads as the settings file; 5 when GetStatus and\n"
           "                    SetStatus would refuse it (unreadable as this format, larger\n"
           "                    than 1 MiB, held, access denied); 2 when FILE names no file\n"
           "  --help, --version 0\n"
           "and for any command 2 (no result code of the library) for a refused command line,\n"
           "and 10 (for doctor: as above; never for check) when Quorvel.dll beside qvctl.exe\n"
           "is missing, can't be loaded or lacks an export.\n";
}

}  // namespace quorvel::qvctl
