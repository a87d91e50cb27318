// expect-runtime-error: (7:20) Index 11 out of range 1..10 (ERangeError)
var a: array[1..10] of Integer;
    i: Integer;
begin
  for i := 1 to 10 do a[i] := i;
  i := 11;
  WriteLn(a[1] + a[i]);
end.
