// Name and type errors are collected with their positions; checking goes on
// after each, so one run reports them all.
// expect-error: (17:8) Unknown type 'Strng'
// expect-error: (22:3) Unknown name 'Foo'
// expect-error: (23:8) Incompatible types: 'Integer' and 'String'
// expect-error: (24:3) 'Break' is only allowed inside a loop
// expect-error: (25:3) Left side cannot be assigned to
// expect-error: (26:8) Not enough actual parameters for 'Copy'
// expect-error: (27:9) Unknown field 'Z' in record 'TPoint'
// expect-error: (28:10) Operator '-' not applicable to types 'String' and 'Integer'
// expect-error: (29:9) Variable required for var parameter 'V'
// expect-error: (30:3) Cannot assign to 'SrcDBName': it is read-only
type
  TPoint = record X, Y: Integer; end;
const Ten = 10;
var i: Integer; s: string; p: TPoint;
var t: Strng;

procedure SetIt(var V: Integer); begin V := 1; end;

begin
  Foo := 1;
  i := 'text';
  Break;
  Ten := 3;
  s := Copy('abc');
  i := p.Z;
  i := s - 1;
  SetIt(5);
  SrcDBName := 'x';
end.
