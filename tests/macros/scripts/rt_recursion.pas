// Endless recursion ends in a run-time error, not a crash.
// expect-runtime-error: (6:13) Stack overflow: more than 10000 nested calls (EStackOverflow)
function Down(n: Integer): Integer;
begin
  Result := n;
  Result := Down(n + 1);
end;
begin
  Down(0);
end.
