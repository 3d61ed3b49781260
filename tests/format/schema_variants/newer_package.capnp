# An application package as a newer writer writes it: today's structures,
# each followed by new fields with new ordinals (numbers, texts, lists of
# numbers, texts and records, and records), in the root, in the records of
# every list and in records nested below them. A binding's shape, a list of
# numbers today, has grown into a list of records whose first field is the
# number, as the format lets a list of numbers grow.
@0x8d4574e61225a74d;

using Cxx = import "/capnp/c++.capnp";
$Cxx.namespace("zor::newer_schema");

using Common = import "newer_common.capnp";

struct Application {
  schemaVersion @0 :UInt32;
  compilerVersion @1 :Text;
  target @2 :Text;
  tileMemoryBase @3 :UInt32;
  tileMemorySize @4 :UInt32;
  tiles @5 :List(TileImage);
  inputs @6 :List(Binding);
  outputs @7 :List(Binding);
  weights @8 :List(Binding);
  hostExchange @9 :HostExchange;
  entryPoints @10 :List(EntryPoint);
  deviceConfigWrites @11 :List(DeviceConfigWrite);
  profileTiles @12 :List(TileProfilePlan);
  debugSymbols @13 :List(DebugSymbol);
  debugRegions @14 :List(DebugRegion);
  buildId @15 :UInt64;
  notes @16 :Text;
  labels @17 :List(Label);
  provenance @18 :Provenance;
}

struct Label {
  key @0 :Text;
  value @1 :UInt64;
}

struct Provenance {
  tool @0 :Text;
  host @1 :Text;
  timestamp @2 :UInt64;
}

struct TileImage {
  physicalTile @0 :UInt32;
  entryPoint @1 :UInt32;
  commandAddress @2 :UInt32;
  diagnosticAddress @3 :UInt32;
  segments @4 :List(Segment);
  clusterId @5 :UInt32;
  label @6 :Text;
  checksums @7 :List(UInt64);
}

struct Segment {
  address @0 :UInt32;
  memorySize @1 :UInt32;
  data @2 :Data;
  flags @3 :UInt32;
  alignment @4 :UInt32;
  hash @5 :UInt64;
  sectionName @6 :Text;
  relocations @7 :List(Relocation);
}

struct Relocation {
  offset @0 :UInt32;
  symbol @1 :Text;
}

struct Binding {
  name @0 :Text;
  dtype @1 :Text;
  shape @2 :List(Dimension);
  slices @3 :List(RegionSlice);
  layout @4 :Text;
  strides @5 :List(UInt64);
  quantisation @6 :Quantisation;
  elementBits @7 :UInt16;
}

struct Dimension {
  extent @0 :UInt32;
  axis @1 :Text;
}

struct Quantisation {
  scale @0 :Float32;
  zeroPoint @1 :Int32;
}

struct RegionSlice {
  tile @0 :UInt32;
  tileAddress @1 :UInt32;
  fileOffset @2 :UInt64;
  size @3 :UInt64;
  stride @4 :UInt32;
  note @5 :Text;
}

struct HostExchange {
  startupMark @0 :UInt32;
  commandPage @1 :UInt32;
  commandOffset @2 :UInt64;
  pages @3 :List(HostPage);
  attachOrder @4 :List(UInt32);
  calls @5 :List(HostCall);
  timeoutCycles @6 :UInt64;
  policy @7 :Text;
}

struct HostPage {
  index @0 :UInt32;
  size @1 :UInt64;
  flags @2 :UInt32;
  name @3 :Text;
}

struct HostCall {
  name @0 :Text;
  command @1 :UInt32;
  phases @2 :UInt32;
  inputs @3 :List(HostSlice);
  outputs @4 :List(HostSlice);
  invocations @5 :UInt32 = 1;
  inputBatchEnds @6 :List(UInt32);
  outputBatchEnds @7 :List(UInt32);
  priority @8 :UInt16;
  deadline @9 :UInt64;
  arguments @10 :List(Text);
}

struct HostSlice {
  page @0 :UInt32;
  pageOffset @1 :UInt64;
  fileOffset @2 :UInt64;
  size @3 :UInt64;
  stride @4 :UInt32;
  label @5 :Text;
}

struct EntryPoint {
  name @0 :Text;
  command @1 :UInt32;
  externalSyncs @2 :UInt32;
  stackBytes @3 :UInt32;
  doc @4 :Text;
}

struct DeviceConfigWrite {
  offset @0 :UInt32;
  value @1 :UInt32;
  mask @2 :UInt32;
  comment @3 :Text;
}

struct TileProfilePlan {
  physicalTile @0 :UInt32;
  steps @1 :List(Common.Step);
  budgetCycles @2 :UInt64;
  notes @3 :Text;
}

struct DebugSymbol {
  name @0 :Text;
  address @1 :UInt32;
  size @2 :UInt32;
  section @3 :Text;
}

struct DebugRegion {
  physicalTile @0 :UInt32;
  address @1 :UInt32;
  size @2 :UInt32;
  name @3 :Text;
  permissions @4 :UInt8;
  owner @5 :Text;
}
