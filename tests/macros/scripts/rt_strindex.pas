// Strings are indexed from 1 by byte; outside them is an error.
// expect-output: a c
// expect-runtime-error: (7:5) Index 4 out of range 1..3 (ERangeError)
var s: string;
begin
  s := 'abc'; WriteLn(s[1], ' ', s[3]);
  s[4] := 'x';
end.
