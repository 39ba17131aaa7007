SET client_min_messages = warning;

-- System settings: one row, one column per setting.
CREATE TABLE IF NOT EXISTS korva.config_korva (
    id_config_korva    numeric(1) PRIMARY KEY DEFAULT 1 CHECK (id_config_korva = 1),
    utiliza_rendimento numeric(1) NOT NULL DEFAULT 0
);
INSERT INTO korva.config_korva (id_config_korva) VALUES (1) ON CONFLICT DO NOTHING;

-- Operator messages for raw database errors: a message whose text contains padrao (a LIKE
-- pattern, so % and _ are wildcards) is shown as mensagem; the longest pattern wins.
CREATE TABLE IF NOT EXISTS korva.mensagem_erro_traducao (
    padrao   text PRIMARY KEY,
    mensagem text NOT NULL
);

INSERT INTO korva.mensagem_erro_traducao (padrao, mensagem) VALUES
    ('duplicate key value violates unique constraint',
     'Registro já cadastrado. Verifique os dados informados.'),
    ('violates foreign key constraint',
     'Registro relacionado a outro cadastro inexistente ou em uso.'),
    ('violates not-null constraint',
     'Campo obrigatório não informado.'),
    ('violates check constraint',
     'Valor informado não é permitido.'),
    ('value too long for type',
     'Valor informado excede o tamanho permitido.'),
    ('invalid input syntax',
     'Valor informado em formato inválido.'),
    ('numeric field overflow',
     'Valor numérico fora do limite permitido.'),
    ('division by zero',
     'Divisão por zero.'),
    ('permission denied',
     'Usuário sem permissão para executar esta operação.'),
    ('deadlock detected',
     'Registro bloqueado por outro usuário. Tente novamente.'),
    ('could not obtain lock',
     'Registro bloqueado por outro usuário. Tente novamente.'),
    ('canceling statement due to statement timeout',
     'Tempo limite da operação esgotado. Tente novamente.'),
    ('server closed the connection unexpectedly',
     'Conexão com o banco de dados perdida. Reinicie o sistema.'),
    ('terminating connection',
     'Conexão com o banco de dados perdida. Reinicie o sistema.'),
    ('no connection to the server',
     'Conexão com o banco de dados perdida. Reinicie o sistema.')
ON CONFLICT (padrao) DO UPDATE SET mensagem = EXCLUDED.mensagem;

CREATE OR REPLACE FUNCTION pkg_erro.mensagem_erro(p_mensagem text)
RETURNS text
LANGUAGE sql
STABLE
AS $$
    SELECT coalesce(
        (SELECT t.mensagem
         FROM korva.mensagem_erro_traducao t
         WHERE p_mensagem LIKE '%' || t.padrao || '%'
         ORDER BY length(t.padrao) DESC, t.padrao
         LIMIT 1),
        -- libpq puts "ERROR:  " before the server's own text
        regexp_replace(p_mensagem, '^\s*ERROR:\s*', ''))
$$;
