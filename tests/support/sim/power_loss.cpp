// What reaches the disk of the simulated machine, and what survives when its power goes, in the
// spirit of SQLite's crash test. The model:
//   - Metadata (a file or folder made, a file's size, times and read-only attribute, a rename
//     over a target, a deletion) is journalled as NTFS journals it: the records since the last
//     flush reach the disk in order, so a power loss keeps a prefix of them, from none to all.
//   - Data written (or copied) but not yet flushed may reach the disk or not, sector by sector,
//     in any order: a power loss keeps all of each write, none, or every other sector (the even
//     ones or the odd ones). A sector is 512 bytes, written whole or not at all. Where a file's
//     size on the disk reaches past the data that reached it (a cut that reached the disk ends
//     the data), the disk holds zeros, as NTFS reads beyond a file's valid data.
//   - FlushFileBuffers puts the file's data on the disk, and the journal up to now with it.
//   - A delete-pending mark is no metadata: a file that carries one is on the disk until its
//     last handle is closed. Every process ends with the power; the next boot's machine has
//     no handles, holds or locks. The registry and the rest of the machine survive whole.
// Each combination of a prefix and a choice of sectors (the same for every file) is one disk that
// may survive; equal ones count once. Such a disk is made from the tree that processes see: the
// journal's records are undone from its end back to the prefix, and each file's data is its data
// at its last flush with the kept part of the writes since replayed over it. Small files' data
// that NTFS keeps in the file's own record (and so journals) is not credited: every file's data
// is taken as written apart.
#include <algorithm>
#include <set>

#include "sim/machine.h"

namespace quorvel {
namespace simwin {
namespace {

constexpr std::size_t kSectorBytes = 512;

enum class Sectors { None, All, Even, Odd };

bool Kept(std::uint64_t sector, Sectors kept) {
    return kept == Sectors::All || (kept == Sectors::Even && sector % 2 == 0) || (kept == Sectors::Odd && sector % 2 == 1);
}

// What the disk holds of a file's data: as at its last flush, then the sectors `kept` of each
// write since, and the cuts whose records reached the disk (before `journalled`); a cut leaves
// no data beyond it, as NTFS reads zeros beyond a file's valid data.
std::string SurvivingData(const Node& node, std::uint64_t journalled, Sectors kept) {
    if (!node.onDisk) return node.bytes;
    std::string data = *node.onDisk;
    for (const DataChange& change : node.unflushed) {
        if (change.cut) {
            if (change.record < journalled && change.offset < data.size()) data.resize(change.offset);
            continue;
        }
        const std::uint64_t end = change.offset + change.bytes.size();
        for (std::uint64_t at = change.offset; at < end;) {
            const std::uint64_t sectorEnd = std::min<std::uint64_t>((at / kSectorBytes + 1) * kSectorBytes, end);
            if (Kept(at / kSectorBytes, kept)) {
                if (data.size() < sectorEnd) data.resize(sectorEnd, '\0');
                data.replace(at, sectorEnd - at, change.bytes, at - change.offset, sectorEnd - at);
            }
            at = sectorEnd;
        }
    }
    return data;
}

// The tree as it was before `record`.
void Undo(std::map<std::string, Node>& nodes, const JournalRecord& record) {
    using Kind = JournalRecord::Kind;
    switch (record.kind) {
        case Kind::Made:
            nodes.erase(record.key);
            break;
        case Kind::Changed: {
            const auto found = nodes.find(record.key);
            if (found == nodes.end()) break;
            // A file's size and times are the file's, whichever of its names they changed through.
            const std::uint64_t file = found->second.fileId;
            for (auto& [key, node] : nodes) {
                if (key != record.key && (file == 0 || node.fileId != file)) continue;
                node.sizeOnDisk = record.size;
                node.creation = record.creation;
                node.lastWrite = record.lastWrite;
                node.readOnly = record.readOnly;
            }
            break;
        }
        case Kind::Renamed: {
            if (nodes.count(record.key) == 0) break;
            MoveNodes(nodes, record.key, record.from, record.spelling);
            if (record.replaced) nodes[record.key] = *record.replaced;
            break;
        }
        case Kind::Deleted:
            nodes[record.key] = *record.replaced;
            break;
    }
}

// The disk after the first `journalled` records, with the unflushed sectors `kept`, as the next
// boot finds it: no process holds anything.
std::map<std::string, Node> SurvivingDisk(std::size_t journalled, Sectors kept) {
    const Machine& m = TheMachine();
    std::map<std::string, Node> nodes = m.nodes;
    for (std::size_t i = m.journal.size(); i > journalled; --i) Undo(nodes, m.journal[i - 1]);
    for (auto& [key, node] : nodes) {
        std::string data = SurvivingData(node, m.journalled + journalled, kept);
        data.resize(static_cast<std::size_t>(node.sizeOnDisk.value_or(node.bytes.size())), '\0');
        node.bytes = std::move(data);
        node.onDisk.reset();
        node.unflushed.clear();
        node.sizeOnDisk.reset();
        node.deletePending = false;
        node.heldWithoutDeleteSharing = false;
        node.heldWithoutSharing = 0;
        node.heldMs = node.periodMs = node.phaseMs = 0;
        node.rangeLocks.clear();
    }
    return nodes;
}

// What tells two surviving disks apart.
std::string Fingerprint(const std::map<std::string, Node>& nodes) {
    std::string text;
    for (const auto& [key, node] : nodes) {
        text += node.spelling + '\1' + (node.folder ? "d" : "f") + std::to_string(node.lastWrite) + '\1' +
                std::to_string(node.creation) + (node.readOnly ? "r" : "w") + '\1' + node.bytes + '\2';
    }
    return text;
}

}  // namespace

void RecordMade(const std::string& key) {
    JournalRecord record;
    record.kind = JournalRecord::Kind::Made;
    record.key = key;
    TheMachine().journal.push_back(std::move(record));
}

void RecordChanged(const std::string& key, const Node& before) {
    JournalRecord record;
    record.kind = JournalRecord::Kind::Changed;
    record.key = key;
    record.size = before.bytes.size();
    record.creation = before.creation;
    record.lastWrite = before.lastWrite;
    record.readOnly = before.readOnly;
    TheMachine().journal.push_back(std::move(record));
}

void RecordRenamed(const std::string& from, const std::string& to, const std::optional<Node>& replaced,
                   const std::string& spelling) {
    JournalRecord record;
    record.kind = JournalRecord::Kind::Renamed;
    record.key = to;
    record.from = from;
    record.spelling = spelling;
    record.replaced = replaced;
    TheMachine().journal.push_back(std::move(record));
}

void EraseNode(const std::string& key) {
    Machine& m = TheMachine();
    const auto found = m.nodes.find(key);
    if (found == m.nodes.end()) return;
    JournalRecord record;
    record.kind = JournalRecord::Kind::Deleted;
    record.key = key;
    record.replaced = found->second;
    m.journal.push_back(std::move(record));
    m.nodes.erase(found);
}

void RecordWrite(Node& node, std::uint64_t offset, const void* bytes, std::size_t size) {
    if (!node.onDisk) node.onDisk = node.bytes;
    node.unflushed.push_back({false, offset, std::string(static_cast<const char*>(bytes), size), 0});
}

void RecordCut(Node& node, std::uint64_t size) {
    if (!node.onDisk) node.onDisk = node.bytes;
    const Machine& m = TheMachine();
    node.unflushed.push_back({true, size, std::string(), m.journalled + m.journal.size() - 1});
}

namespace {

// The journal so far reaches the disk.
void CommitJournal() {
    Machine& m = TheMachine();
    m.journalled += m.journal.size();
    m.journal.clear();
}

}  // namespace

void Flushed(Node& node) {
    node.onDisk.reset();
    node.unflushed.clear();
    CommitJournal();
}

void Settle() {
    CommitJournal();
    for (auto& [key, node] : TheMachine().nodes) {
        node.onDisk.reset();
        node.unflushed.clear();
    }
}

void LosePower() {
    Machine& m = TheMachine();
    auto loss = std::make_shared<PowerLoss>();
    std::set<std::string> seen;
    for (std::size_t journalled = m.journal.size() + 1; journalled-- > 0;) {
        for (const Sectors kept : {Sectors::None, Sectors::All, Sectors::Even, Sectors::Odd}) {
            std::map<std::string, Node> disk = SurvivingDisk(journalled, kept);
            if (seen.insert(Fingerprint(disk)).second) loss->disks.push_back(std::move(disk));
        }
    }
    EndProcess();
    loss->machine = m;
    m.powerLoss = std::move(loss);
}

}  // namespace simwin

using namespace simwin;

namespace sim {

void LosePowerAtCall(int number) {
    Lock lock(MachineMutex());
    TheMachine().losePowerAtCall = number;
}

void LosePower() {
    Lock lock(MachineMutex());
    if (!TheMachine().killed) simwin::LosePower();
}

bool PowerLost() {
    Lock lock(MachineMutex());
    return TheMachine().powerLoss != nullptr && TheMachine().killed;
}

int PowerLossDisks() {
    Lock lock(MachineMutex());
    const auto& loss = TheMachine().powerLoss;
    return loss == nullptr ? 0 : static_cast<int>(loss->disks.size());
}

void RestartAfterPowerLoss(int disk) {
    Lock lock(MachineMutex());
    const std::shared_ptr<const PowerLoss> loss = TheMachine().powerLoss;
    if (loss == nullptr) return;
    Machine& m = TheMachine();
    m = loss->machine;
    m.nodes = loss->disks.at(static_cast<std::size_t>(disk));
    // What the journal held when the power went is on that disk or lost with it: nothing of it
    // is left to undo at a later power loss.
    CommitJournal();
    m.locksHeldElsewhere.clear();
    m.mutexes.clear();
    m.failures.clear();
    m.hooks.clear();
    m.beforeCalls.clear();
    m.writeFailsAfter.reset();
    m.killAtCall = m.failAtCall = m.losePowerAtCall = 0;
    m.killed = false;
    m.processId = NextProcessId();
    m.powerLoss = loss;  // the same disks stay to be booted again
}

}  // namespace sim
}  // namespace quorvel
