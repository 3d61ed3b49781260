# The profile step as a newer writer knows it: today's fields, then fields
# of every kind appended with new ordinals. Some new numbers fill padding
# of today's data sections, others grow them; every new pointer grows the
# pointer sections.
@0x8d6939eb54100129;

using Cxx = import "/capnp/c++.capnp";
$Cxx.namespace("zor::newer_schema");

enum StepKind {
  exchange @0;
  compute @1;
  synchronization @2;
  idle @3;
}

enum ExchangeActivityKind {
  send @0;
  receive @1;
  partnerBusy @2;
}

struct Metadata {
  name @0 :Text;
  value @1 :Text;
  unit @2 :Text;
}

struct ExchangeActivity {
  kind @0 :ExchangeActivityKind;
  startCycle @1 :UInt32;
  endCycle @2 :UInt32;
  partnerTile @3 :UInt32;
  bytes @4 :UInt64;
}

struct SourceSpan {
  file @0 :Text;
  line @1 :UInt32;
  column @2 :UInt32;
}

struct Step {
  localIndex @0 :UInt32;
  phase @1 :UInt32;
  epoch @2 :UInt32;
  operation @3 :Text;
  kind @4 :StepKind;
  kernel @5 :Text;
  metadata @6 :List(Metadata);
  exchangeActivities @7 :List(ExchangeActivity);
  exchangeEventCycles @8 :UInt32;
  sourceLine @9 :UInt32;
  weight @10 :Float64;
  sourceFile @11 :Text;
  tags @12 :List(Text);
  origin @13 :SourceSpan;
}
