# The profile step as an older writer knew it: without the exchange
# activities and the exchange event cycles (ordinals 7 and 8), so its data
# section is a word shorter and it has one pointer fewer.
@0x856fdaf624c85a8f;

using Cxx = import "/capnp/c++.capnp";
$Cxx.namespace("zor::older_schema");

enum StepKind {
  exchange @0;
  compute @1;
  synchronization @2;
  idle @3;
}

struct Metadata {
  name @0 :Text;
  value @1 :Text;
}

struct Step {
  localIndex @0 :UInt32;
  phase @1 :UInt32;
  epoch @2 :UInt32;
  operation @3 :Text;
  kind @4 :StepKind;
  kernel @5 :Text;
  metadata @6 :List(Metadata);
}
