// Serves the portal test corpus for script tests. Prints "port=", "pin="
// and "sha=" lines (the digest of the rent clause's original), then serves
// until standard input closes. "--advertise" turns DNS-SD advertising on.
#include "sharing/LANPortalServer.h"
#include "support/PortalCorpus.h"

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    const std::string seal = "Notaría <b>Ruiz</b> & Asociados";
    const bool advertise = argc > 1 && std::string(argv[1]) == "--advertise";
    auto corpus = quillstone::test::makePortalCorpus();
    quillstone::LANPortalServer server;
    server.start(0, corpus->index, seal, advertise);
    if (!server.isRunning()) {
        std::cerr << "portal-fixture: the portal did not start\n";
        return 1;
    }
    std::cout << "port=" << server.activePort() << "\npin=" << server.pinCode() << "\nsha=" << corpus->contratoSha256
              << std::endl;
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    return 0;
}
