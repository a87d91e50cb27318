{ Comments of all three kinds, case-insensitive names and keywords,
  constants folded at compile time. }
(* expect-output lines follow *)
// expect-output: 12 HELLO world
// expect-output: #13#10 joins: 2 chars
// expect-output: hex: 255 real: 1500 -0.5
// expect-output: it's 'quoted'
// expect-output: {not a comment} // nor this
// expect-output: Db: SrcDb -> DstDb / SrcDb
PROGRAM Lexical;
Uses Global;
CONST
  Ten = 10;
  Twelve = Ten + 2;
  Greeting = 'hello';
VAR
  MyVar: INTEGER;
  Text: String;
BEGIN
  myvar := TWELVE; {inline comment} (* another *)
  WRITELN(MyVar, ' ', UpperCase(greeting), ' ', 'world'); // trailing
  Text := #13#10;
  writeln('#13#10 joins: ', length(text), ' chars');
  WriteLn('hex: ', $FF, ' real: ', 1.5E3, ' ', -5e-1);
  WriteLn('it''s ''quoted''');
  WriteLn('{not a comment} // nor this');
  WriteLn('Db: ', SrcDBName, ' -> ', Global.DstDBName, ' / ', global.srcdbname);
END.
