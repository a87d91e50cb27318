// expect-error: (4:8) Unterminated string
var s: string;
begin
  s := 'abc;
end.
