// Serves the portal test corpus on 127.0.0.1 for script tests. Prints
// "port=", "pin=" and "sha=" lines (the digest of the rent clause's
// original), then serves until standard input closes.
#include "sharing/LANPortalServer.h"
#include "support/PortalCorpus.h"

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    const std::string seal = argc > 1 ? argv[1] : "Notaría <b>Ruiz</b> & Asociados";
    auto corpus = quillstone::test::makePortalCorpus();
    quillstone::LANPortalServer server;
    server.start(0, corpus->index, seal, false);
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
