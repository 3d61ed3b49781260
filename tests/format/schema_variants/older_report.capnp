# A profile report as an older writer wrote it: today's structures, with
# the older profile step in each sample.
@0xe2bd7058ee1a2238;

using Cxx = import "/capnp/c++.capnp";
$Cxx.namespace("zor::older_schema");

using Common = import "older_common.capnp";

struct Profile {
  schemaVersion @0 :UInt32;
  clockHz @1 :UInt64;
  tiles @2 :List(TileProfile);
}

struct TileProfile {
  physicalTile @0 :UInt32;
  samples @1 :List(CycleSample);
}

struct CycleSample {
  step @0 :Common.Step;
  startCycle @1 :UInt32;
  endCycle @2 :UInt32;
}
