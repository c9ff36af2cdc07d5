// zrntelvo-agent: the cabin agent (tools/agent/agent.h, docs/agent.md).
#include "tools/agent/agent.h"

int main(int argc, char** argv) { return zrn::agent::agentMain(argc, argv); }
