// An agent-looking executable (it carries the maker tag) that imports the marker DLL.
extern "C" __declspec(dllimport) int QuorvelMarkerImport();

int main() {
    return QuorvelMarkerImport() == 1 ? 0 : 1;
}
