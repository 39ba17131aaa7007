SET client_min_messages = warning;

-- Demo plant: two companies, three automated lines, the login operador linked to all of
-- them. Rows are upserted, so loading the demo again restores them as written here.
BEGIN;

INSERT INTO korva_fis.empresa (codigo_empresa, razao_social, logotipo, sif) VALUES
    (1, 'Frigorífico Vale Verde S.A.',
     decode('89504e470d0a1a0a0000000d4948445200000078000000280802000000ba88a972000000'
            '6d4944415478daedda310d00200c45c18a40044a1081263c830106a686a4f7f314dcd834'
            'daec4a281080062dd0a0cb43f735941068d0a0051a346804a02b416f7b1e68d0a0418306'
            '0d1a3468d0a04183060dfa7f68b9de811668d0a0051ab46ed0de0f7d93821668d0a029a4'
            '740002698c88a92475880000000049454e44ae426082', 'hex'),
     1234),
    (2, 'Frigorífico Vale Verde S.A. - Unidade Serra', NULL, 4321)
ON CONFLICT (codigo_empresa) DO UPDATE SET
    (razao_social, logotipo, sif) = (EXCLUDED.razao_social, EXCLUDED.logotipo, EXCLUDED.sif);

INSERT INTO korva.usuario_empresa (usuario, codigo_empresa) VALUES
    ('operador', 1),
    ('operador', 2)
ON CONFLICT DO NOTHING;

-- Line 1: a "Torfresma" controller connects to the station, which listens on the line's port.
-- Line 2: the station connects to an "Aplipack" controller at host:port.
-- Line 3: no controller: a serial barcode reader and a scale (see 030_estacao.sql).
-- Line 4: a PLC over OPC UA; its tags are those of company 1's station row (030_estacao.sql).
INSERT INTO korva_pcp.linha_producao (
    id_linha_producao, codigo_empresa, descricao, ativa, utiliza_esteira_automatizada,
    fornecedor_esteira_automat, host_automatizacao, port_automatizacao, timeout_pesagem,
    tipo_processo, codigo_fabrica, codigo_almoxarifado_producao, imprime_etiqueta_erro,
    id_layout_pre_etq_erro, desativar_controle_pc_produz, permite_selecionar_op,
    informar_qtde_pecas, possui_etapas_producao)
VALUES
    (1, 1, 'LINHA 01 - DESOSSA (TORFRESMA)', 1, 1,
     'Torfresma', '127.0.0.1', 9101, 7000,
     'D', '25', 10, 1,
     NULL, 0, 0,
     1, 0),
    (2, 1, 'LINHA 02 - EMBALAGEM (APLIPACK)', 1, 1,
     'Aplipack', '127.0.0.1', 9102, 7000,
     'D', '25', 10, 0,
     NULL, 0, 0,
     1, 0),
    (3, 2, 'LINHA 03 - LEITOR SERIAL E BALANÇA', 1, 1,
     NULL, NULL, NULL, 5000,
     'D', '31', 20, 1,
     NULL, 0, 0,
     1, 0),
    (4, 1, 'LINHA 04 - EMBALAGEM (ASUAN PLC)', 1, 1,
     'Asuan', NULL, NULL, 7000,
     'D', '25', 10, 0,
     NULL, 0, 0,
     1, 0)
ON CONFLICT (id_linha_producao) DO UPDATE SET (
    codigo_empresa, descricao, ativa, utiliza_esteira_automatizada,
    fornecedor_esteira_automat, host_automatizacao, port_automatizacao, timeout_pesagem,
    tipo_processo, codigo_fabrica, codigo_almoxarifado_producao, imprime_etiqueta_erro,
    id_layout_pre_etq_erro, desativar_controle_pc_produz, permite_selecionar_op,
    informar_qtde_pecas, possui_etapas_producao)
= (
    EXCLUDED.codigo_empresa, EXCLUDED.descricao, EXCLUDED.ativa,
    EXCLUDED.utiliza_esteira_automatizada, EXCLUDED.fornecedor_esteira_automat,
    EXCLUDED.host_automatizacao, EXCLUDED.port_automatizacao, EXCLUDED.timeout_pesagem,
    EXCLUDED.tipo_processo, EXCLUDED.codigo_fabrica, EXCLUDED.codigo_almoxarifado_producao,
    EXCLUDED.imprime_etiqueta_erro, EXCLUDED.id_layout_pre_etq_erro,
    EXCLUDED.desativar_controle_pc_produz, EXCLUDED.permite_selecionar_op,
    EXCLUDED.informar_qtde_pecas, EXCLUDED.possui_etapas_producao);

INSERT INTO korva_pcp.usuario_linha_producao (usuario, id_linha_producao) VALUES
    ('operador', 1),
    ('operador', 2),
    ('operador', 3),
    ('operador', 4)
ON CONFLICT DO NOTHING;

-- Line 1 runs one process weighed automatically, so the manual-process list stays empty.
INSERT INTO korva_pcp.processo (id_processo, descricao, codigo_almoxarifado, ativo) VALUES
    (1, 'DESOSSA', NULL, 1)
ON CONFLICT (id_processo) DO UPDATE SET
    (descricao, codigo_almoxarifado, ativo) =
    (EXCLUDED.descricao, EXCLUDED.codigo_almoxarifado, EXCLUDED.ativo);

INSERT INTO korva_pcp.linha_producao_processo
    (id_linha_producao, id_processo, sequencia, pesagem_saida) VALUES
    (1, 1, 1, 'A')
ON CONFLICT (id_linha_producao, id_processo) DO UPDATE SET
    (sequencia, pesagem_saida) = (EXCLUDED.sequencia, EXCLUDED.pesagem_saida);

INSERT INTO korva_pcp.parametros (
    codigo_empresa, producao, hora_inicio_dia, tara_carretilha, tara_gancheira,
    reprocessamento, reclassificacao, miudos, desossa, atualiza_tara_embalagem,
    informar_layout_reprocesso, imprime_automatico_producao, imprime_automatico_desossa,
    imprime_lote_abate_testeira, utiliza_controle_paradas, id_motivo_estorno, id_tabela_pcp,
    utiliza_controle_producao)
VALUES
    (1, 1, NULL, 2.0, 0.5, 2, 3, 4, 5, 0, 0, 1, 1, 0, 0, NULL, NULL, 0),
    (2, 1, NULL, 2.0, 0.5, 2, 3, 4, 5, 0, 0, 1, 1, 0, 0, NULL, NULL, 0)
ON CONFLICT (codigo_empresa) DO UPDATE SET (
    producao, hora_inicio_dia, tara_carretilha, tara_gancheira,
    reprocessamento, reclassificacao, miudos, desossa, atualiza_tara_embalagem,
    informar_layout_reprocesso, imprime_automatico_producao, imprime_automatico_desossa,
    imprime_lote_abate_testeira, utiliza_controle_paradas, id_motivo_estorno, id_tabela_pcp,
    utiliza_controle_producao)
= (
    EXCLUDED.producao, EXCLUDED.hora_inicio_dia, EXCLUDED.tara_carretilha,
    EXCLUDED.tara_gancheira, EXCLUDED.reprocessamento, EXCLUDED.reclassificacao,
    EXCLUDED.miudos, EXCLUDED.desossa, EXCLUDED.atualiza_tara_embalagem,
    EXCLUDED.informar_layout_reprocesso, EXCLUDED.imprime_automatico_producao,
    EXCLUDED.imprime_automatico_desossa, EXCLUDED.imprime_lote_abate_testeira,
    EXCLUDED.utiliza_controle_paradas, EXCLUDED.id_motivo_estorno, EXCLUDED.id_tabela_pcp,
    EXCLUDED.utiliza_controle_producao);

-- Company 1 numbers boxes with 8 digits and the factory code; company 2 with 9 digits alone.
INSERT INTO korva_pcp.parametro_numero_etiqueta
    (codigo_empresa, formato_numero_caixa, imprime_empresa) VALUES
    (1, NULL, 1),
    (2, '000000000', 0)
ON CONFLICT (codigo_empresa) DO UPDATE SET
    (formato_numero_caixa, imprime_empresa) =
    (EXCLUDED.formato_numero_caixa, EXCLUDED.imprime_empresa);

-- Only company 1 has livestock parameters; company 2 reads as not enabled.
INSERT INTO korva_pec.parametros (codigo_empresa, habilitado_ue) VALUES
    (1, 0)
ON CONFLICT (codigo_empresa) DO UPDATE SET habilitado_ue = EXCLUDED.habilitado_ue;

COMMIT;
