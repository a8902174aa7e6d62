// Fuzz target: a sequence of reply datagrams through the production exchange and each query's parser.
#include "Transcript.h"
#include "kernel/Queries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto input = transcripts::decode(std::span(reinterpret_cast<const std::byte*>(data), size));
  scripted::ScriptedTransport transport({std::move(input.answer)});
  kernel::LinkRecord link;
  link.index = 2;
  // No default: the compiler (-Wswitch) names a query left out here.
  switch (input.query) {
    case transcripts::links: (void)kernel::listLinks(transport); break;
    case transcripts::addresses: (void)kernel::listIPv4Addresses(link, transport); break;
    case transcripts::routes: (void)kernel::listIPv4Routes(transport); break;
    case transcripts::linkByIndex: (void)kernel::findLinkByIfindex(2, transport); break;
    case transcripts::namespaceId: (void)kernel::findNamespaceId(3, transport); break;
    case transcripts::queryCount: break;  // never decoded: decode takes the query modulo queryCount
  }
  return 0;
}
