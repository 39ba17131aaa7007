SET client_min_messages = warning;

-- Peripherals of the demo station ESTACAO01 (set KORVA_COMPUTER_NAME=ESTACAO01, or
-- [station] computer_name), one header per company:
--   scale:   company 1: TCP at 127.0.0.1:9103; a frame is STX, six digits of grams, ETX (7
--            characters after STX), weight at position 1, 6 digits, 3 decimals;
--            company 2 (line 3, the serial reader's line): the same frames on the serial
--            device /tmp/korva-balanca (a link to a pseudo-terminal), 9600 8N1; a packet is
--            what lies between STX and ETX (6 characters);
--   reader:  serial device /tmp/korva-leitor (a link to a simulator's pseudo-terminal),
--            9600 8N1, packets end with CR;
--   labels:  the port GENERIC: a raw job on the print queue whose name holds "Generic"
--            (see 340_etiquetas.sql).
BEGIN;

INSERT INTO korva_pcp.balanca (id_balanca, nome_modelo_balanca, rotina, forma_envio_peso,
                               posicao_inicio_seq_pesagem, tamanho_seq_pesagem) VALUES
    (1, 'GENERICA', 'G', 0, NULL, NULL)
ON CONFLICT (id_balanca) DO UPDATE SET (
    nome_modelo_balanca, rotina, forma_envio_peso, posicao_inicio_seq_pesagem,
    tamanho_seq_pesagem)
= (
    EXCLUDED.nome_modelo_balanca, EXCLUDED.rotina, EXCLUDED.forma_envio_peso,
    EXCLUDED.posicao_inicio_seq_pesagem, EXCLUDED.tamanho_seq_pesagem);

INSERT INTO korva_pcp.parametro_balanca (
    id_parametro_balanca, estacao, codigo_empresa, balanca, porta, sleep, caracter_estab,
    utiliza_estabilizacao_balanca, utiliza_estabilizacao_balancao, tamanho_string,
    numero_decimais, inicio_string, fim_string, posicoes_peso, posicoes_estab,
    quantidade_verificacao_peso, bits_segundos, bits_dados, bits_parada, paridade,
    controle_fluxo, porta_leitor, tipo_leitor, string_inicio_leitor, string_fim_leitor,
    bits_segundos_leitor, bits_dados_leitor, bits_parada_leitor, paridade_leitor,
    controle_fluxo_leitor, usa_spool_impressao_etiqueta, terminal_sem_porta_serial,
    porta_impressora_1, porta_impressora_2)
SELECT e.id, 'ESTACAO01', e.empresa, 'GENERICA', NULL, 0, NULL,
       0, 0, 6,
       3, 2, 3, 1, 0,
       1, 9600, 8, 1, 'NENHUM',
       'NENHUM', '/tmp/korva-leitor', 'CODIGO DE BARRAS', NULL, E'\r',
       9600, 8, 1, 'NENHUM',
       'NENHUM', 0, 0,
       'GENERIC', NULL
FROM (VALUES (1, 1), (2, 2)) AS e (id, empresa)
ON CONFLICT (id_parametro_balanca) DO UPDATE SET (
    estacao, codigo_empresa, balanca, porta, sleep, caracter_estab,
    utiliza_estabilizacao_balanca, utiliza_estabilizacao_balancao, tamanho_string,
    numero_decimais, inicio_string, fim_string, posicoes_peso, posicoes_estab,
    quantidade_verificacao_peso, bits_segundos, bits_dados, bits_parada, paridade,
    controle_fluxo, porta_leitor, tipo_leitor, string_inicio_leitor, string_fim_leitor,
    bits_segundos_leitor, bits_dados_leitor, bits_parada_leitor, paridade_leitor,
    controle_fluxo_leitor, usa_spool_impressao_etiqueta, terminal_sem_porta_serial,
    porta_impressora_1, porta_impressora_2)
= (
    EXCLUDED.estacao, EXCLUDED.codigo_empresa, EXCLUDED.balanca, EXCLUDED.porta,
    EXCLUDED.sleep, EXCLUDED.caracter_estab, EXCLUDED.utiliza_estabilizacao_balanca,
    EXCLUDED.utiliza_estabilizacao_balancao, EXCLUDED.tamanho_string,
    EXCLUDED.numero_decimais, EXCLUDED.inicio_string, EXCLUDED.fim_string,
    EXCLUDED.posicoes_peso, EXCLUDED.posicoes_estab, EXCLUDED.quantidade_verificacao_peso,
    EXCLUDED.bits_segundos, EXCLUDED.bits_dados, EXCLUDED.bits_parada, EXCLUDED.paridade,
    EXCLUDED.controle_fluxo, EXCLUDED.porta_leitor, EXCLUDED.tipo_leitor,
    EXCLUDED.string_inicio_leitor, EXCLUDED.string_fim_leitor,
    EXCLUDED.bits_segundos_leitor, EXCLUDED.bits_dados_leitor,
    EXCLUDED.bits_parada_leitor, EXCLUDED.paridade_leitor, EXCLUDED.controle_fluxo_leitor,
    EXCLUDED.usa_spool_impressao_etiqueta, EXCLUDED.terminal_sem_porta_serial,
    EXCLUDED.porta_impressora_1, EXCLUDED.porta_impressora_2);

-- The station's PLC tags in company 1: those of the PLC simulator (sim/plc, --line Line1)
-- at its default endpoint; line 4 (supplier 'Asuan') talks to it.
UPDATE korva_pcp.parametro_balanca
SET plc_tag_server = 'opc.tcp://127.0.0.1:4840',
    plc_tag_identificador = 'ns=1;s=Line1.DTR',
    plc_tag_read_item1 = 'ns=1;s=Line1.Data',
    plc_tag_write_item1 = 'ns=1;s=Line1.DSR'
WHERE id_parametro_balanca = 1;

-- The default scale of each header: by TCP for company 1, on a serial port for company 2.
INSERT INTO korva_pcp.parametro_balanca_item (
    id_parametro_balanca_item, id_parametro_balanca, id_balanca, padrao, comunicacao, ip,
    ip_porta, porta, detectar_porta_serial, tamanho_buffer, protocolo_captura_peso)
VALUES
    (1, 1, 1, 1, 'I', '127.0.0.1',
     9103, NULL, 0, 7, 0),
    (2, 2, 1, 1, 'S', NULL,
     NULL, '/tmp/korva-balanca', 0, 6, 0)
ON CONFLICT (id_parametro_balanca_item) DO UPDATE SET (
    id_parametro_balanca, id_balanca, padrao, comunicacao, ip,
    ip_porta, porta, detectar_porta_serial, tamanho_buffer, protocolo_captura_peso)
= (
    EXCLUDED.id_parametro_balanca, EXCLUDED.id_balanca, EXCLUDED.padrao,
    EXCLUDED.comunicacao, EXCLUDED.ip, EXCLUDED.ip_porta, EXCLUDED.porta,
    EXCLUDED.detectar_porta_serial, EXCLUDED.tamanho_buffer, EXCLUDED.protocolo_captura_peso);

COMMIT;
