// expect-error: (5:10) Expression expected but ')' found
var i: Integer;
begin
  i := 1 +
    (2 * );
end.
