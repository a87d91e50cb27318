// Variants hold simple values; COM automation objects cannot be created here.
// expect-output: 42 text 2.5 True
// expect-output: 43 ok
// expect-runtime-error: (15:8) COM automation is not available on this platform (CreateOleObject('Excel.Application')) (EOleError)
var
  v: Variant;
  i: Integer;
  s: string;
begin
  v := 42;  WriteLn(v, ' ', 'text', ' ', 2.5, ' ', True);
  i := v + 1;
  v := 'ok';
  s := v;
  WriteLn(i, ' ', s);
  v := CreateOleObject('Excel.Application');
  v.Visible := True;
end.
