// try/except, try/finally, raise and run-time errors caught by the macro.
// expect-output: caught: boom
// expect-output: class: EConvertError 'abc' is not a valid integer value
// expect-output: div: Division by zero
// expect-output: finally ran, then caught: inner
// expect-output: finally on exit: done
// expect-output: reraised: again
// expect-output: loop with finally: 1 2 3 finally x4
// expect-output: handler order: convert
// expect-output: plain except
// expect-output: fmt: code 42
var
  s: string;
  i, z: Integer;

function WithExit: string;
begin
  Result := 'start';
  try
    Result := 'done';
    Exit;
  finally
    WriteLn('finally on exit: ', Result);
  end;
  Result := 'not reached';
end;

begin
  try
    raise Exception.Create('boom');
  except
    on E: Exception do WriteLn('caught: ', E.Message);
  end;

  try
    i := StrToInt('abc');
  except
    on E: Exception do WriteLn('class: ', E.ClassName, ' ', E.Message);
  end;

  z := 0;
  try
    i := 10 div z;
  except
    on E: EDivByZero do WriteLn('div: ', E.Message);
  end;

  s := '';
  try
    try
      raise Exception.Create('inner');
    finally
      s := 'finally ran';
    end;
  except
    on E: Exception do WriteLn(s, ', then caught: ', E.Message);
  end;

  WithExit;

  try
    try
      raise Exception.Create('again');
    except
      raise;
    end;
  except
    on E: Exception do WriteLn('reraised: ', E.Message);
  end;

  s := 'loop with finally:';
  z := 0;
  for i := 1 to 5 do
    try
      if i > 3 then Break;
      s := s + ' ' + IntToStr(i);
    finally
      z := z + 1;
    end;
  WriteLn(s, ' finally x', z);

  try
    StrToInt('x');
  except
    on E: EDivByZero do WriteLn('handler order: div');
    on E: EConvertError do WriteLn('handler order: convert');
    on E: Exception do WriteLn('handler order: any');
  end;

  try
    raise Exception.Create('x');
  except
    WriteLn('plain except');
  end;

  try
    raise Exception.CreateFmt('code %d', [42]);
  except
    on E: Exception do WriteLn('fmt: ', E.Message);
  end;
end.
