# A profile report as a newer writer writes it: today's structures followed
# by new fields with new ordinals, in the root, the tiles, the samples and
# the newer profile step.
@0x9ea408a3d01f0619;

using Cxx = import "/capnp/c++.capnp";
$Cxx.namespace("zor::newer_schema");

using Common = import "newer_common.capnp";

struct Profile {
  schemaVersion @0 :UInt32;
  clockHz @1 :UInt64;
  tiles @2 :List(TileProfile);
  runId @3 :Text;
  startedAt @4 :UInt64;
  host @5 :RunHost;
}

struct RunHost {
  name @0 :Text;
  cores @1 :UInt32;
}

struct TileProfile {
  physicalTile @0 :UInt32;
  samples @1 :List(CycleSample);
  droppedSamples @2 :UInt32;
  label @3 :Text;
  overflowMarks @4 :List(UInt32);
}

struct CycleSample {
  step @0 :Common.Step;
  startCycle @1 :UInt32;
  endCycle @2 :UInt32;
  stallCycles @3 :UInt64;
  counters @4 :List(UInt64);
}
